/*
 * Appends time-stamped lines to a log in the user's state folder. Open makes the folder first and
 * hands the descriptor to the new object, which keeps it until a write fails or the object is
 * destroyed. Notes splits its text and sends the parts through Line, so both share one format and
 * one way of failing.
 */
#include "app/WindowLog.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/AppSystem.h"
#include "platform/PathStyle.h"
#include "platform/ShownText.h"

namespace {

// As the unattended log writes it: 2027-01-05T04:58:00.123+0100.
std::string TimeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // In minutes; the sign is written apart because -30 / 60 is 0 and would lose it. An offset of
    // -210 gives -0330.
    const int offset = now.offsetFromUtc() / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

}  // namespace

std::unique_ptr<TWindowLog> TWindowLog::Open(std::string& Why) {
    const std::string folder = Folder();
    if (folder.empty()) {
        Why = "the user has no state folder";
        return nullptr;
    }
    std::error_code ec;
    // As UTF-8, which Windows would otherwise read in its code page.
    const std::filesystem::path dir(reinterpret_cast<const char8_t*>(folder.c_str()));
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        Why = ShownText(folder) + ": " + ec.message();
        return nullptr;
    }
    const std::string path = JoinPath(folder, "install.log", NativePathStyle);
    const int fd = appsystem::OpenForAppending(path, Why);
    if (fd < 0) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<TWindowLog>(new TWindowLog(fd, path));
}

TWindowLog::~TWindowLog() { appsystem::Close(fd_); }

void TWindowLog::Line(const std::string& Text) {
    if (fd_ < 0) return;
    if (appsystem::WriteAll(fd_, TimeStamp() + " " + ShownText(Text) + "\n")) return;
    std::fprintf(stderr, "setup: the log %s cannot be written any more.\n", ShownText(path_).c_str());
    appsystem::Close(fd_);
    // Later calls now return at once, so the message above appears once per log.
    fd_ = -1;
}

void TWindowLog::Notes(const std::string& Text) {
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) Line("note " + line);
}
