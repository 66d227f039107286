// Test entry: listing the tests needs no display; running them starts a real Qt
// application, as OBS has one before it loads any plug-in.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();
	QApplication app(argc, argv);
	return RUN_ALL_TESTS();
}
