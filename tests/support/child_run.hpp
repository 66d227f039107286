#pragma once

// A later OBS start is a new process: libobs keeps module files loaded until the
// process ends, so checks across a restart run a test of the same executable anew.

#include <string>
#include <utility>
#include <vector>

// Runs the child test `test_name` ("Suite.Name", declared with CHILD_PROCESS_TEST) of
// this executable in a new process with `environment` added, and returns whether it
// ran and passed.
bool run_test_in_child_process(const std::string &test_name,
			       const std::vector<std::pair<std::string, std::string>> &environment);

// A value the parent passed in the environment; empty when absent.
std::string child_environment(const char *name);

// Registers the test only in the child process that asks for it: a normal run neither
// lists it nor reports it as skipped, since on its own it has nothing to check.
bool register_child_process_test(const char *suite, const char *name, const char *file, int line, void (*body)());

// CHILD_PROCESS_TEST(Suite, Name) { ... }: a test body run by run_test_in_child_process.
#define CHILD_PROCESS_TEST(suite, name)                                                                       \
	static void suite##_##name##_child_body();                                                            \
	[[maybe_unused]] static const bool suite##_##name##_child_registered =                                \
		register_child_process_test(#suite, #name, __FILE__, __LINE__, &suite##_##name##_child_body); \
	static void suite##_##name##_child_body()
