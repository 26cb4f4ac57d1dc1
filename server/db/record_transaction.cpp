#include "db/record_transaction.h"

#include <soci/soci.h>

namespace lumedra::service {
namespace {

// Any number, the same for every instance, not the schema steps' one.
constexpr long long kRecordLock = 0x4c756d6564726132;  // "Lumedra2"

}  // namespace

RecordTransaction::RecordTransaction(soci::session& sql, Backend backend) : sql_(sql) {
  if (backend == Backend::Sqlite) {
    sql_ << "BEGIN IMMEDIATE";
    return;
  }
  sql_.begin();
  try {
    sql_ << "SELECT pg_advisory_xact_lock(:key)", soci::use(kRecordLock);
  } catch (...) {
    rollBack();
    throw;
  }
}

RecordTransaction::~RecordTransaction() {
  if (open_) rollBack();
}

void RecordTransaction::commit() {
  sql_.commit();
  open_ = false;
}

// As soci::transaction does: the failure that left the transaction open is
// the one reported, and a connection that cannot even roll back is lost,
// which the store sees and closes.
void RecordTransaction::rollBack() noexcept {
  try {
    sql_.rollback();
  } catch (const std::exception&) {
  }
}

}  // namespace lumedra::service
