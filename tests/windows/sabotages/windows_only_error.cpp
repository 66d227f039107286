// append to: src/core/log_message.cpp
// refused with: 'GetLastErrorText' was not declared
// A fault that only a Windows build reads.
#ifdef _WIN32
unsigned long vexa_sabotage_last_error()
{
	return GetLastErrorText();
}
#endif
