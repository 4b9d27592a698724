// Where the window-side tests leave their pictures for people to look at.
#pragma once

#include <QtCore/QDir>
#include <QtGui/QImage>

#include <string>

inline bool SaveScreenshot(const QImage& image, const std::string& name)
{
    QDir().mkpath(QStringLiteral(QV_SCREENSHOT_DIR));
    return image.save(QStringLiteral(QV_SCREENSHOT_DIR "/") + QString::fromStdString(name) + QStringLiteral(".png"));
}
