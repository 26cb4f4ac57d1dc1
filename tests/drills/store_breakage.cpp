/*
 * Makes a settings file unusable on disk in a chosen way, and undoes it. The faults that swap a
 * file for a folder, or a folder for a file, delete what was there, so mending gives back a usable
 * place but not the old content. The permission faults are tried out once set, and rolled back if
 * access still works.
 */
#include "store_breakage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

constexpr auto kReadWrite = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto kFolderOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString folderOf(const QString& storeFile) { return QFileInfo(storeFile).absolutePath(); }

bool canRead(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly);
}

// Creates a real file, since only the attempt shows whether this process is bound by the folder's
// mode; the probe is removed again.
bool canCreateIn(const QString& folder) {
  QFile file(folder + QStringLiteral("/.write-probe"));
  const bool created = file.open(QIODevice::WriteOnly);
  if (created) file.remove();
  return created;
}

void ensureExists(const QString& storeFile) {
  QDir().mkpath(folderOf(storeFile));
  QFile file(storeFile);
  if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
}

// True means the restriction took hold. Otherwise `restored` is applied, which is a fixed mode
// given by the caller, not the one the path had before.
bool restrict(const QString& path, QFile::Permissions permissions, const std::function<bool()>& stillAllowed,
              QFile::Permissions restored) {
  QFile::setPermissions(path, permissions);
  if (!stillAllowed()) return true;
  QFile::setPermissions(path, restored);
  return false;
}

}  // namespace

bool breakStore(StoreFault fault, const QString& storeFile) {
  const QString folder = folderOf(storeFile);
  switch (fault) {
    case StoreFault::FileIsAFolder:
      QFile::remove(storeFile);
      return QDir().mkpath(storeFile);
    case StoreFault::FolderIsAFile: {
      // The whole folder goes, neighbours of the store file included, because its path must be
      // free before a file can take that name.
      QDir(folder).removeRecursively();
      QFile file(folder);
      return file.open(QIODevice::WriteOnly);
    }
    case StoreFault::FileUnreadable:
      ensureExists(storeFile);
      return restrict(storeFile, {}, [&] { return canRead(storeFile); }, kReadWrite);
    case StoreFault::FolderReadOnly: {
      ensureExists(storeFile);
      QFile::setPermissions(storeFile, QFile::ReadOwner);
      // ExeOwner stays so that the file inside can still be reached and read.
      if (restrict(folder, QFile::ReadOwner | QFile::ExeOwner, [&] { return canCreateIn(folder); }, kFolderOpen)) {
        return true;
      }
      // restrict() has put back only the folder, so the file's own mode is undone here.
      QFile::setPermissions(storeFile, kReadWrite);
      return false;
    }
  }
  return false;
}

void mendStore(StoreFault fault, const QString& storeFile) {
  const QString folder = folderOf(storeFile);
  switch (fault) {
    case StoreFault::FileIsAFolder:
      QDir(storeFile).removeRecursively();
      break;
    case StoreFault::FolderIsAFile:
      QFile::remove(folder);
      QDir().mkpath(folder);
      break;
    case StoreFault::FileUnreadable:
      QFile::setPermissions(storeFile, kReadWrite);
      break;
    case StoreFault::FolderReadOnly:
      QFile::setPermissions(folder, kFolderOpen);
      QFile::setPermissions(storeFile, kReadWrite);
      break;
  }
}
