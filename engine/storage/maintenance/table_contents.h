#pragma once
// Work on a table's records as a whole through a cursor: emptying the table and sorting a result
// table's records. A remote cursor's server empties its table itself.

#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

// Empties the cursor's table: every record, index key and BLOB goes, the text index's settings
// stay. An open cursor stays open, before the first record; a closed one is opened for the
// emptying and closed again. Requires: an exclusive (MARL_NEEDEXCLACCESS), writable
// (MARL_OSEACCES) cursor.
void EmptyTable(TDataCursor& cursor);

// Sorts the records of the cursor's table in place. Only for a table without primary key fields
// and secondary indexes (a result table): any other table is left as it is. Requires: an open
// (MARL_NOTINITIALIZED), exclusive (MARL_NEEDEXCLACCESS) cursor.
void SortRecords(TDataCursor& cursor, const TSortRequest& request);

}  // namespace dorvik::marl
