#pragma once

// The transaction of a save that goes on record. It takes the record's lock
// before anything else, and the save reads the clock only then, so that the
// record's times keep the order of its ids across every branch: on SQLite
// the write lock (BEGIN IMMEDIATE); on PostgreSQL an advisory lock of the
// record's own, held to the transaction's end (a branch row's lock orders
// only the saves of that branch). Rolled back when left uncommitted.

#include "core/config.h"

#include <soci/session.h>

namespace lumedra::service {

class RecordTransaction {
public:
  // Throws soci::soci_error when the lock is not had within the time-outs.
  RecordTransaction(soci::session& sql, Backend backend);
  ~RecordTransaction();
  RecordTransaction(const RecordTransaction&) = delete;
  RecordTransaction& operator=(const RecordTransaction&) = delete;

  void commit();

private:
  void rollBack() noexcept;

  soci::session& sql_;
  bool open_ = true;
};

}  // namespace lumedra::service
