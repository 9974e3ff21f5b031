#pragma once

#include "data/store/damagedstore.h"

// The last step of a salvage: one account over every page of a damaged file. The ledger's claims
// (salvageledger.h) are read, the rules of evidence (salvagerulings.h) rule on each contest among
// them, and then every leaf page either gives its rows to the one table they belong to or names
// what was lost: any page whose rows fit a table and were not all kept names that table, as
// SQLite's own check of a file records each page's use and then reports every page used twice or
// never.
namespace DamagedStore {

class Ledger;

// Reads the rows of the file the ledger holds into `read`.
void accountForPages(Ledger &ledger, SalvageRead &read);

} // namespace DamagedStore
