#pragma once
// Shared by the extractor's suites: a recorder that notes every event of a
// TUnRAR with its arguments. The library is started once for the program, in
// UnRAREnvironment.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "platform/PathStyle.h"

namespace unrartest {

// Records "Event|arg|arg..." for every event; FN arguments have prefix (the
// destination) cut off so that tables stay readable.
struct Recorder {
    std::vector<std::string> events;
    std::string prefix;
    // Optional behaviour of the handlers, run after recording.
    std::function<void(const std::string& fn, std::string& password, bool& tryAgain)> password;
    std::function<void(const std::string& fn, std::uint8_t percent)> progress;
    std::function<void(const std::string& fn, bool& extract)> begin;
    std::function<void(const std::string& fn, bool& accept)> exists;
    std::function<void(std::string& dir, std::string& fn, bool& cancel)> nextVolume;

    // Tables write '/' between names; Windows paths have '\' there.
    static std::string Slashed(std::string path) {
        if (NativePathStyle == PathStyle::Windows) std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    std::string Cut(const std::string& fn) const {
        const std::string path = Slashed(fn);
        const std::string head = Slashed(prefix);
        return !head.empty() && path.starts_with(head) ? path.substr(head.size()) : path;
    }

    void Attach(TUnRAR& unrar) {
        unrar.OnActivate = [this](TObject*) { events.push_back("Activate"); };
        unrar.OnDeactivate = [this](TObject*) { events.push_back("Deactivate"); };
        unrar.OnBegin = [this](TObject*, const std::string& fn, int recNum, bool& extract) {
            events.push_back("Begin|" + Cut(fn) + "|" + std::to_string(recNum));
            if (begin) begin(fn, extract);
        };
        unrar.OnEnd = [this](TObject*, const std::string& fn, bool ok) {
            events.push_back("End|" + Cut(fn) + "|" + (ok ? "ok" : "failed"));
        };
        unrar.OnError = [this](TObject*, const std::string& fn, const std::string& volume, int code) {
            events.push_back("Error|" + fn + "|" + volume + "|" + std::to_string(code));
        };
        unrar.OnProgress = [this](TObject*, const std::string& fn, std::uint8_t percent) {
            events.push_back("Progress|" + Cut(fn) + "|" + std::to_string(percent));
            if (progress) progress(fn, percent);
        };
        unrar.OnGetPassword = [this](TObject*, const std::string& fn, std::string& pw, bool& tryAgain) {
            events.push_back("Password|" + fn + "|" + pw);
            if (password) password(fn, pw, tryAgain);
        };
        unrar.OnFileExists = [this](TObject*, const std::string& fn, TDateTime, bool& accept) {
            events.push_back("Exists|" + Cut(fn));
            if (exists) exists(fn, accept);
        };
    }

    // OnNextVolume only for the tests that want a handler: without one a
    // missing volume is an error at once.
    void AttachNextVolume(TUnRAR& unrar) {
        unrar.OnNextVolume = [this](TObject*, std::string& dir, std::string& fn, const std::string&, bool& cancel) {
            events.push_back("NextVolume|" + fn);
            if (nextVolume)
                nextVolume(dir, fn, cancel);
            else
                cancel = true;
        };
    }

    // Events of one kind ("Error", "End", ...).
    std::vector<std::string> Only(const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.starts_with(kind + "|") || e == kind) found.push_back(e);
        return found;
    }
};

}  // namespace unrartest
