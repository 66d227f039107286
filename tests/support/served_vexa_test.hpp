#pragma once

// A test of the real module that talks to the tests' local git server: the server and the
// module's run, with the page script written before the test starts the module.

#include "git_server.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

class ServedVexaTest : public testing::Test {
protected:
	explicit ServedVexaTest(std::string page_script) : page_script(std::move(page_script)) {}

	void SetUp() override
	{
		// The module file must talk to this server and to nothing else.
		const std::string problem = GitServer::address_problem();
		ASSERT_TRUE(problem.empty()) << problem;
		vexa.write_page_script(page_script);
	}

	GitServer server; // first, so it serves until the module's run has closed
	VexaRun vexa;

private:
	std::string page_script;
};
