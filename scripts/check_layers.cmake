# The layer check: every #include "..." names its layer (the folder it lives in) and a file may
# include headers of its own layer and of the layers before it in DORVIK_LAYER_ORDER (the order of
# the architecture map). Besides:
#  - outside engine/, engine headers are included only from the public folder engine/include/;
#  - the public headers include no engine header outside it, so the public face stays closed;
#  - inside the engine, the public face (engine/include), the tests' shared support
#    (engine/testing), the ground floor (engine/base) and the expression module (engine/expr) are
#    layers of their own before the rest of the engine, in that order; so are storage's rooms
#    after them, bottom to top: formats (on-disk layouts), files (the table's files, caches,
#    journal), tables (open tables, directories, the local session), cursors (a cursor's members)
#    and maintenance (table-wide runs over a cursor), so that storage never names remote or SQL,
#    which stand on it with its tests and fuzzers; then the SQL half (engine/sql), the remote
#    client (engine/remote, which the SQL half reaches only through the statement link it
#    installs) and the component face (engine/components) above both;
#  - the platform (platform/: rtl, settings, os, db, ui, office) is the ground the rest stands on:
#    none of its files but tests and fuzzers include the engine or the middleware, even the
#    layers ordered after them; the middleware (relay/) stands after the engine, whose filters its client
#    dataset evaluates, as the architecture map orders them;
#  - the expression module and storage never include the SQL half (engine/sql), which is above
#    both; their tests may drive them through it;
#  - the engine and the layers below it never include Qt;
#  - the client's core is three rooms, bottom to top: base (what every module uses), data (the data
#    module, which never includes a window of the next room: the main window installs hooks
#    instead) and shell (the main window); then testing, the fixtures the client's tests share;
#  - a client module (accounts, diary, sales, forecast) is rooms, bottom to top, each a layer of its
#    own, and includes no header of another module: it opens another module's windows through
#    the window registry (tests may use both);
#  - the client's "Dorvik" caption is defined once, in client/core/base/cde_captions.h;
#  - the client's sockets stay inside the data module's connection: no client header but the
#    connection's includes the socket's header, and no window (frm_/dlg_ unit) includes either,
#    so that a window builds without the middleware's connection.
# Usage: cmake -DROOT=<source tree> -P check_layers.cmake
# Prints one line per violation and fails when there is any.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source tree>")
endif()

# First to last; a layer uses only itself and those before it. The longest matching prefix names
# a file's layer (engine/ui is a layer of its own after platform/ui).
set(DORVIK_LAYER_ORDER
  platform/rtl
  platform/settings
  platform/os
  platform/db
  engine/include
  engine/testing
  engine/base
  engine/expr
  engine/storage/formats
  engine/storage/files
  engine/storage/tables
  engine/storage/cursors
  engine/storage/maintenance
  engine/sql
  engine/remote
  engine/components
  engine
  relay
  platform/ui
  engine/ui
  platform/office
  schema
  client/core/base
  client/core/data
  client/core/shell
  client/core/testing
  client/core
  client/accounts/shared
  client/accounts/employees
  client/accounts/fields
  client/accounts/mail
  client/accounts/documents
  client/accounts/history
  client/accounts/merge
  client/accounts/reports
  client/accounts/tools
  client/accounts/contacts
  client/accounts/accounts
  client/accounts
  client/diary/calendar
  client/diary/todo
  client/diary/intray
  client/diary/meetings
  client/diary
  client/sales/shared
  client/sales/quotes
  client/sales/products
  client/sales/small_projects
  client/sales/projects
  client/sales/opportunities
  client/sales/visits
  client/sales
  client/forecast/stores
  client/forecast/plan
  client/forecast/forecast
  client/forecast
  client/app
  localserver
  alarm
  tools
  bench
)
# The sample rows dorvik-setup writes are described in one header, so that a test of any layer that
# runs on a sample program folder checks against the same names and counts, not copies of them.
set(DORVIK_SAMPLE_DATA_HEADER tools/setup/sample_data.h)

# The client's modules, which reach each other only through the window registry. Each module's
# rooms are layers of their own above, bottom to top; the module's own folder (its tests) after
# its rooms.
set(DORVIK_CLIENT_MODULES client/accounts client/diary client/sales client/forecast)

# The data module's room, and the main window's room above it whose windows it never names.
set(DORVIK_DATA_ROOM client/core/data)
set(DORVIK_SHELL_ROOM client/core/shell)

# The one home of the client's "Dorvik" caption.
set(DORVIK_CAPTIONS_HEADER client/core/base/cde_captions.h)

# The socket's header, and the one client header that may include it.
set(DORVIK_SOCKET_HEADER relay/client_socket.h)
set(DORVIK_CONNECTION_HEADER client/core/data/connection.h)

# Layers that stay free of Qt.
set(DORVIK_NO_QT_LAYERS platform/rtl platform/settings platform/os platform/db engine/include
    engine/testing engine/base engine/expr engine)

# Sets `out` to the index of the layer `path` (relative to ROOT) lies in, or -1.
function(layer_of path out)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(layer IN LISTS DORVIK_LAYER_ORDER)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/" AND length GREATER best_length)
      set(best ${index})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  # The engine's tests, whatever folder they sit in, are one layer after all of the engine: they
  # share their fixtures across its folders and drive a lower folder through a higher one
  # (engine/ui, a Qt layer of its own, keeps its tests).
  if(path MATCHES "^engine/.+/tests/" AND NOT path MATCHES "^engine/ui/")
    list(FIND DORVIK_LAYER_ORDER engine best)
  endif()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Sets `out` to the client module `layer` belongs to (client/accounts for client/accounts/mail),
# or "".
function(module_of layer out)
  set(found "")
  foreach(module IN LISTS DORVIK_CLIENT_MODULES)
    if(layer STREQUAL module OR layer MATCHES "^${module}/")
      set(found ${module})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations "")
set(scanned 0)
foreach(layer IN LISTS DORVIK_LAYER_ORDER)
  if(NOT IS_DIRECTORY "${ROOT}/${layer}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp"
       "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.cc")
  foreach(file IN LISTS files)
    layer_of("${file}" own)
    list(GET DORVIK_LAYER_ORDER ${own} own_name)
    # engine/ui's files (and engine/base's, engine/expr's) are listed under engine too: take each
    # file once, in its own layer.
    if(NOT own_name STREQUAL layer)
      continue()
    endif()
    math(EXPR scanned "${scanned} + 1")
    string(FIND "${file}" "/tests/" file_in_tests)
    if(file_in_tests EQUAL -1 AND NOT file STREQUAL DORVIK_CAPTIONS_HEADER)
      file(STRINGS "${ROOT}/${file}" captions REGEX "=[ \t]*\"Dorvik\"[ \t]*;")
      if(captions)
        list(APPEND violations "${file}: defines the \"Dorvik\" caption again (its one home is ${DORVIK_CAPTIONS_HEADER})")
      endif()
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        layer_of("${header}" used)
        string(FIND "${file}" "/tests/" in_tests)
        if(header STREQUAL DORVIK_SAMPLE_DATA_HEADER AND NOT in_tests EQUAL -1)
          set(used ${own})
        endif()
        if(used GREATER own)
          list(GET DORVIK_LAYER_ORDER ${used} used_name)
          # A room's tests may share the fixtures of their module's other tests.
          module_of("${own_name}" own_module)
          module_of("${used_name}" used_module)
          if(in_tests EQUAL -1 OR NOT own_module OR NOT own_module STREQUAL used_module)
            list(APPEND violations "${file}: includes ${header} (layer ${used_name} comes after ${own_name})")
          endif()
        endif()
        if(NOT used EQUAL own AND used GREATER -1 AND in_tests EQUAL -1)
          list(GET DORVIK_LAYER_ORDER ${used} used_name)
          module_of("${own_name}" own_module)
          module_of("${used_name}" used_module)
          if(own_module AND used_module AND NOT own_module STREQUAL used_module)
            list(APPEND violations "${file}: includes ${header} (another module's header: open its windows through the window registry)")
          endif()
          get_filename_component(header_base "${header}" NAME)
          if(own_name STREQUAL DORVIK_DATA_ROOM AND used_name STREQUAL DORVIK_SHELL_ROOM
             AND header_base MATCHES "^(frm|dlg)_")
            list(APPEND violations "${file}: includes ${header} (the data module reaches the main window only through the hooks the main window installs)")
          endif()
        endif()
        string(FIND "${file}" "client/" in_client)
        if(in_client EQUAL 0 AND in_tests EQUAL -1)
          get_filename_component(base "${file}" NAME)
          string(REGEX MATCH "^(frm|dlg)_" window_unit "${base}")
          if(window_unit AND (header STREQUAL DORVIK_SOCKET_HEADER OR header STREQUAL DORVIK_CONNECTION_HEADER))
            list(APPEND violations "${file}: includes ${header} (a window reaches the connection through the data module)")
          elseif(header STREQUAL DORVIK_SOCKET_HEADER AND file MATCHES "\\.h$" AND NOT file STREQUAL DORVIK_CONNECTION_HEADER)
            list(APPEND violations "${file}: includes ${header} (only the data module's connection holds the sockets)")
          endif()
        endif()
        string(FIND "${file}" "engine/" in_engine)
        string(FIND "${header}" "engine/" engine_header)
        string(FIND "${header}" "engine/include/" public_header)
        string(FIND "${header}" "engine/ui/" engine_ui_header)
        if(engine_header EQUAL 0 AND NOT public_header EQUAL 0 AND NOT engine_ui_header EQUAL 0)
          string(FIND "${file}" "engine/include/" in_public)
          if(NOT in_engine EQUAL 0)
            list(APPEND violations "${file}: includes ${header} (outside engine/ only engine/include/ headers)")
          elseif(in_public EQUAL 0)
            list(APPEND violations "${file}: includes ${header} (a public header includes an engine internal)")
          endif()
        endif()
        string(FIND "${file}" "platform/" in_platform)
        string(FIND "${file}" "/fuzz/" in_fuzz)
        string(REGEX MATCH "^(engine|relay)/" above_platform "${header}")
        if(in_platform EQUAL 0 AND above_platform AND in_tests EQUAL -1 AND in_fuzz EQUAL -1 AND
           NOT used GREATER own)
          list(APPEND violations "${file}: includes ${header} (the platform stands below the engine and the middleware)")
        endif()
        string(FIND "${header}" "engine/sql/" sql_header)
        string(REGEX MATCH "^engine/(expr|storage)/" below_sql "${file}")
        if(sql_header EQUAL 0 AND below_sql AND in_tests EQUAL -1)
          list(APPEND violations "${file}: includes ${header} (the SQL half is above ${below_sql})")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)[/>]")
        if(own_name IN_LIST DORVIK_NO_QT_LAYERS)
          list(APPEND violations "${file}: includes Qt (<${CMAKE_MATCH_1}>) in a layer without Qt")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH violations count)
if(count GREATER 0)
  foreach(violation IN LISTS violations)
    message("${violation}")
  endforeach()
  message(FATAL_ERROR "check_layers: ${count} include(s) break the layer rules")
endif()
message("check_layers: ${scanned} files follow the layer rules")
