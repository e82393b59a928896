# The layer check fails on a tree that breaks its rules and names each broken include, and passes
# over the files that keep them (layer_fixture/: one file for each rule broken and kept).
cmake_minimum_required(VERSION 3.25)
set(fixture "${CMAKE_CURRENT_LIST_DIR}/layer_fixture")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${fixture} -P ${CMAKE_CURRENT_LIST_DIR}/../check_layers.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with broken layer rules:\n${all}")
endif()
set(expected
  "platform/rtl/uses_ui.cpp: includes platform/ui/form.h (layer platform/ui comes after platform/rtl)"
  "tools/shell/uses_internal.cpp: includes engine/storage/data_cursor.h (outside engine/ only engine/include/ headers)"
  "engine/include/marl/leaky.h: includes engine/storage/data_file.h (a public header includes an engine internal)"
  "engine/storage/uses_qt.cpp: includes Qt (<QString>) in a layer without Qt"
  "platform/ui/uses_schema.cpp: includes schema/table_schema.h (layer schema comes after platform/ui)"
  "engine/expr/uses_sql.cpp: includes engine/sql/sql_exec.h (the SQL half is above engine/expr/)"
  "engine/expr/uses_sql.cpp: includes engine/sql/sql_exec.h (layer engine/sql comes after engine/expr)"
  "engine/base/uses_storage.cpp: includes engine/storage/files/data_file.h (layer engine/storage/files comes after engine/base)"
  "engine/include/marl/leaky.h: includes engine/storage/data_file.h (layer engine comes after engine/include)"
  "platform/db/uses_engine.cpp: includes engine/include/marl/table.h (layer engine/include comes after platform/db)"
  "client/sales/uses_sample_data.cpp: includes tools/setup/sample_data.h (layer tools comes after client/sales)"
  "client/sales/uses_accounts_window.cpp: includes client/accounts/accounts/frm_accounts.h (another module's header: open its windows through the window registry)"
  "client/accounts/frm_uses_connection.cpp: includes client/core/data/connection.h (a window reaches the connection through the data module)"
  "client/core/leaky_part.h: includes relay/client_socket.h (only the data module's connection holds the sockets)"
  "platform/office/uses_engine.cpp: includes engine/include/marl/table.h (the platform stands below the engine and the middleware)"
  "engine/storage/formats/uses_files.cpp: includes engine/storage/files/data_file.h (layer engine/storage/files comes after engine/storage/formats)"
  "engine/storage/tables/uses_remote.cpp: includes engine/remote/remote_session.h (layer engine/remote comes after engine/storage/tables)"
  "engine/sql/uses_remote.cpp: includes engine/remote/remote_session.h (layer engine/remote comes after engine/sql)"
  "client/diary/calendar/uses_contacts_room.cpp: includes client/accounts/contacts/frm_contacts.h (another module's header: open its windows through the window registry)"
  "client/core/data/uses_main_window.cpp: includes client/core/shell/frm_start_screen.h (the data module reaches the main window only through the hooks the main window installs)"
  "client/core/data/uses_main_window.cpp: includes client/core/shell/frm_start_screen.h (layer client/core/shell comes after client/core/data)"
  "client/accounts/mail/uses_contacts_room.cpp: includes client/accounts/contacts/frm_contacts.h (layer client/accounts/contacts comes after client/accounts/mail)"
  "client/accounts/merge/own_caption.cpp: defines the \"Dorvik\" caption again (its one home is client/core/base/cde_captions.h)"
  "check_layers: 23 include(s) break the layer rules")
foreach(line IN LISTS expected)
  string(FIND "${all}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\nreport:\n${all}")
  endif()
endforeach()
foreach(kept "engine/ui/dialog.cpp" "client/core/follows_rules.cpp" "alarm/makes_its_table.cpp"
     "str_utils.h" "marl/query.h" "engine/storage/tests/drives_sql_test.cpp"
     "engine/sql/uses_storage.cpp" "client/sales/tests/sample_rows_test.cpp"
     "client/core/data/connection.h:" "includes engine/base/errors.h" "includes engine/base/text.h"
     "relay/filters_with_engine.cpp" "engine/storage/cursors/uses_tables.cpp"
     "client/accounts/contacts/uses_rooms_below.cpp" "client/core/base/cde_captions.h:"
     "client/sales/projects/tests/uses_module_fixture_test.cpp"
     "engine/components/uses_sql_and_remote.cpp" "engine/sql/tests/drives_remote_test.cpp"
     "platform/office/fuzz/checks_with_engine.cpp")
  string(FIND "${all}" "${kept}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported an include that keeps the rules (${kept}):\n${all}")
  endif()
endforeach()
message("check_layers_test: the check reports exactly the broken includes")
