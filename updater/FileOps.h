// File helpers of the update actions: copies, backups, directory creation.
// Paths are relative to the working directory (the installation). Each
// returns a status code and logs its failures to the update log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UpdaterCommon.h"

// Backup copy of a file: "<file>.divo-backup".
bool BackupName(const char* aFile, UpdatePath& aOut);

bool FileExists(const char* aPath);

int32_t copy_file(const char* aSource, const char* aDestination);

// Creates every directory above the last "/" (outermost first) with 0755.
// Directories it had to create are appended to aCreated when given.
int32_t create_parent_dirs(const char* aPath, std::vector<std::string>* aCreated = nullptr);

void make_writable(const char* aPath);
int32_t remove_file_logged(const char* aPath);

int32_t backup_create(const char* aFile);
int32_t backup_restore(const char* aFile);
int32_t backup_discard(const char* aFile);
void backup_finish(const char* aFile, int32_t aStatus);
