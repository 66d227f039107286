/*
 * Runs one gtest test in a fresh process of the same executable and judges it by its exit code and
 * JSON report. The parent puts the wanted "Suite.Name" into an environment variable and starts its
 * own executable with a matching filter. In the child, each child test compares its own name with
 * that variable while registering, and only the match reaches gtest.
 */
#include "child_run.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Names the one child test a child process registers.
constexpr char child_test_variable[] = "VEXA_CHILD_TEST";

class ChildProcessTest : public testing::Test {
public:
	explicit ChildProcessTest(void (*body)()) : body(body) {}
	void TestBody() override { body(); }

private:
	void (*body)();
};

} // namespace

bool register_child_process_test(const char *suite, const char *name, const char *file, int line, void (*body)())
{
	// Without the variable the left side is empty, which cannot equal a name that holds at least
	// the dot, so a normal run registers nothing.
	if (child_environment(child_test_variable) != std::string(suite) + "." + name)
		return false;
	testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
			      [body]() -> testing::Test * { return new ChildProcessTest(body); });
	return true;
}

bool run_test_in_child_process(const std::string &test_name,
			       const std::vector<std::pair<std::string, std::string>> &environment)
{
	QProcessEnvironment child_environment = QProcessEnvironment::systemEnvironment();
	for (const auto &[name, value] : environment)
		child_environment.insert(QString::fromStdString(name), QString::fromStdString(value));
	// Inserted after the caller's pairs, so that none of them can replace the test's name.
	child_environment.insert(child_test_variable, QString::fromStdString(test_name));

	// The report tells a test that passed from a name that matched none.
	QTemporaryDir report_folder;
	const QString report = report_folder.filePath("report.json");
	QProcess child;
	child.setProcessEnvironment(child_environment);
	child.setProcessChannelMode(QProcess::ForwardedChannels);
	child.start(QCoreApplication::applicationFilePath(),
		    {QString::fromStdString("--gtest_filter=" + test_name), "--gtest_output=json:" + report});
	// Also false when the process could not be started. After a kill the second wait collects the
	// child before QProcess is destroyed.
	if (!child.waitForFinished(120000)) {
		child.kill();
		child.waitForFinished();
		return false;
	}
	if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
		return false;
	QFile file(report);
	if (!file.open(QIODevice::ReadOnly))
		return false;
	const QJsonObject totals = QJsonDocument::fromJson(file.readAll()).object();
	// A report that is not valid JSON gives an empty object, so it counts as 0 tests and fails
	// here too.
	if (totals.value("tests").toInt() != 1 || totals.value("failures").toInt() != 0) {
		ADD_FAILURE() << "the child process ran " << totals.value("tests").toInt() << " tests named "
			      << test_name;
		return false;
	}
	return true;
}

std::string child_environment(const char *name)
{
	const char *value = std::getenv(name);
	return value ? value : "";
}
