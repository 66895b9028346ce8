#pragma once
// Backup copies of the data file: a consistent snapshot, encrypted with the same password, written under
// a temporary name, checked, and only then renamed into place; the daily copies in the backup folder
// and their pruning; putting a backup back in place of the data file.
//
// Every failure is a StoreError whose message names the file the work was about (a Stopped when the caller's
// progress callback said stop). A failed backup leaves the data file and every older backup as they were.
//
// The parts, one concern each:
//   safewrite.h     part files, renames, folder syncs, and removing what killed runs left
//   backupcopy.h    one backup copy: its options, its result, writeBackup
//   filebackup.h    copying a data file (its bytes, or SQLite's online backup for a file in WAL mode)
//   serverbackup.h  copying a server into a new data file
//   backupcheck.h   checking a copy before it is kept (digests, contents, pages)
//   dailybackup.h   the daily backup, a server's turn to make it, the pruning, the report of damage
//   restore.h       putting a backup back, in place of the data file or onto the server
//   stop.h          a stop told apart from a failure by its type

#include "datacare/backupcheck.h"
#include "datacare/backupcopy.h"
#include "datacare/dailybackup.h"
#include "datacare/restore.h"
