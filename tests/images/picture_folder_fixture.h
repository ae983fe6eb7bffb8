#pragma once

#include "images/pos_picture_dir.h"
#include "platform/registry.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace qmx::test {

// One registry value a case starts with; without a name the key is created empty.
struct RegistryValue {
    RegistryRoot root;
    const char* key;
    const char* name;
    const char* value;  // "{tmp}" stands for the test's temporary folder
};

// A private registry (both scopes) and shell folders inside a temporary folder:
// Program Files, the common application data and My Pictures (which exists).
class PictureFolderTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The text with "{tmp}" replaced by the temporary folder, in native separators.
    QString expand(const char* text) const;
    QString path(const QString& relative) const;
    PictureSystemFolders folders() const;
    void setRegistry(const std::vector<RegistryValue>& values) const;
    PosPictureDirLookup lookup(PictureSystemFolders systemFolders) const;
    PosPictureDirLookup lookup() const { return lookup(folders()); }
    int debugCount(const QString& line) const { return int(debugLines.count(line)); }

    QTemporaryDir temp;
    mutable QStringList debugLines;
};

}  // namespace qmx::test
