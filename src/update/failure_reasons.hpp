#pragma once

// The reasons a check can fail for, as they stand in the log and in the dialog's status.
// Every text that http_get or the update check puts into an error starts with one of them.

namespace failure_reason {

inline constexpr char bad_address[] = "неверный адрес";
inline constexpr char no_connection[] = "нет соединения";
inline constexpr char no_answer[] = "сервер не ответил";
inline constexpr char status[] = "сервер ответил"; // followed by " " and the status
inline constexpr char cut_off[] = "обрыв при скачивании";
inline constexpr char too_large[] = "слишком большой ответ";
inline constexpr char closing[] = "OBS закрывается";
inline constexpr char not_an_archive[] = "вместо архива пришло что-то другое";
inline constexpr char thread_failed[] = "не удалось запустить проверку";
// An answer came but broke the protocol or the client's bounds: too many redirects, a
// redirect to a refused scheme, a bad status line or length, headers or trailers too
// large, a transfer coding other than chunked. Followed by " (код N)".
inline constexpr char refused[] = "ответ сервера не по протоколу";
// The reference advertisement arrived whole but names no refs/heads/main.
inline constexpr char no_main_branch[] = "в ответе сервера нет ветки main";

} // namespace failure_reason
