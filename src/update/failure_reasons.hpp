#pragma once

// The reasons a check can fail for, as they stand in the log (the dialog shows them translated).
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
// An allocation failed on the worker (the download's reservation, the database's texts).
inline constexpr char out_of_memory[] = "не хватило памяти";
// An answer came but broke the protocol or the client's bounds: too many redirects, a
// redirect to a refused scheme, a bad status line or length, headers or trailers too
// large, a transfer coding other than chunked. Followed by " (код N)".
inline constexpr char refused[] = "ответ сервера не по протоколу";
// The head of an answer has a line that continues the one before it (obsolete line
// folding), which would read as one value here and as another where it is unfolded.
// Followed by " (код N)".
inline constexpr char folded_header[] = "ответ сервера не по протоколу: заголовок разбит на строки";
// The reference advertisement arrived whole but names no refs/heads/main.
inline constexpr char no_main_branch[] = "в ответе сервера нет ветки main";

// The dialog shows a reason in OBS's language, by its key in data/locale/*.ini; the log
// keeps the constant. A new reason gets its line here and its text in each of those files.
struct KeyedReason {
	const char *reason;
	const char *key;
};
inline constexpr KeyedReason keyed_reasons[] = {
	{bad_address, "Vexa.Reason.BadAddress"},
	{no_connection, "Vexa.Reason.NoConnection"},
	{no_answer, "Vexa.Reason.NoAnswer"},
	{status, "Vexa.Reason.Status"},
	{cut_off, "Vexa.Reason.CutOff"},
	{too_large, "Vexa.Reason.TooLarge"},
	{closing, "Vexa.Reason.Closing"},
	{not_an_archive, "Vexa.Reason.NotAnArchive"},
	{thread_failed, "Vexa.Reason.ThreadFailed"},
	{out_of_memory, "Vexa.Reason.OutOfMemory"},
	{refused, "Vexa.Reason.Refused"},
	{folded_header, "Vexa.Reason.FoldedHeader"},
	{no_main_branch, "Vexa.Reason.NoMainBranch"},
};
// The " (код N)" some reasons end in; %1 is N.
inline constexpr char code_key[] = "Vexa.Reason.Code";

} // namespace failure_reason
