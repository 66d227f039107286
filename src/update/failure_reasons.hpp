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

} // namespace failure_reason
