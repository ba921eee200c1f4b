#pragma once
// A component for the name-matching and target-path suites: no extraction
// run, and the archive's path stored directly so that these suites do not
// depend on type recognition.

#include <string>

#include "archive/AwkMain.h"

class NamesComponent : public TUnBase {
public:
    explicit NamesComponent(PathStyle style) : TUnBase(nullptr) { Style = style; }
    void Activate() override {}
    void StoreArchivePath(const std::string& path) { archiveFile_ = path; }
};
