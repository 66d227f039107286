#include "child_run.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

bool run_test_in_child_process(const std::string &test_name,
			       const std::vector<std::pair<std::string, std::string>> &environment)
{
	QProcessEnvironment child_environment = QProcessEnvironment::systemEnvironment();
	for (const auto &[name, value] : environment)
		child_environment.insert(QString::fromStdString(name), QString::fromStdString(value));

	QProcess child;
	child.setProcessEnvironment(child_environment);
	child.setProcessChannelMode(QProcess::ForwardedChannels);
	child.start(QCoreApplication::applicationFilePath(),
		    {QString::fromStdString("--gtest_filter=" + test_name), "--gtest_also_run_disabled_tests"});
	if (!child.waitForFinished(120000)) {
		child.kill();
		child.waitForFinished();
		return false;
	}
	return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

std::string child_environment(const char *name)
{
	const char *value = std::getenv(name);
	return value ? value : "";
}
