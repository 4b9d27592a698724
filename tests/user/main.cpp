// The window-side tests run on Qt's offscreen platform: no display needed,
// and every machine draws the same pixels.
#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
