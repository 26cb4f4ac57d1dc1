#pragma once

// Ways the preference store's file can become unusable on disk, made real
// with the file system. Permissions stop nobody running as root, so those
// faults tell when they could not be put in place.

#include <QString>

enum class StoreFault {
  FileIsAFolder,   // neither readable nor writable, whoever runs
  FolderIsAFile,   // no file can be read or written there, whoever runs
  FileUnreadable,  // mode 000
  FolderReadOnly,  // file and folder readable only
};

// False (and nothing changed) when the fault cannot hold for this process.
bool breakStore(StoreFault fault, const QString& storeFile);
void mendStore(StoreFault fault, const QString& storeFile);
