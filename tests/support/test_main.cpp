// Test entry: listing the tests needs no display; running them starts a real Qt
// application, as OBS has one before it loads any plug-in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();
	// Qt wants a private runtime folder, which a CI run or a root shell often lacks.
	std::optional<QTemporaryDir> runtime;
	if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && runtime.emplace().isValid())
		qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
	// Before the application, as a host of Qt WebEngine must: the engine tests load one.
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QApplication app(argc, argv);
	return RUN_ALL_TESTS();
}
