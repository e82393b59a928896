// A second program on the reminder table, driven line by line over standard input, as the client's
// diary would be: it holds a row's lock and inserts rows while the alarm program runs.
//
//   lock ID                        edit the row ID, which locks it         -> "ok" / "error ..."
//   release                        cancel the edit, which frees the lock   -> "ok"
//   insert ID DAY START BEFORE T   a reminder on DAY (yyyy-mm-dd) from BEFORE to START (hh:mm),
//                                  Reminder on, titled T (the rest of the line)   -> "ok"
//   quit                           ends the program                        -> "ok"

#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/include/marl/session.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"

namespace {

using dorvik::marl::TMarlTable;

void Run(TMarlTable& table, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "lock") {
    std::string id;
    words >> id;
    if (!table.Locate("ReminderID", dorvik::Variant(id), 0)) throw std::runtime_error("no " + id);
    table.Edit();
  } else if (command == "release") {
    table.Cancel();
  } else if (command == "insert") {
    std::string id, day, start, before, title;
    words >> id >> day >> start >> before;
    std::getline(words >> std::ws, title);
    table.Insert();
    table.FieldByName("ReminderID").SetAsString(id);
    table.FieldByName("StartDate").SetAsDateTime(dorvik::marl::SqlStrToDate(day));
    table.FieldByName("StartTime").SetAsDateTime(dorvik::marl::SqlStrToTime(start));
    table.FieldByName("BeforeTime").SetAsDateTime(dorvik::marl::SqlStrToTime(before));
    table.FieldByName("Reminder").SetAsBoolean(true);
    table.FieldByName("Title").SetAsString(title);
    table.FieldByName("UserName").SetAsString("PEER");
    table.Post();
  } else if (command != "quit") {
    throw std::runtime_error("unknown command " + command);
  }
}

}  // namespace

int main() {
  TMarlTable table;
  try {
    table.SetDatabaseName(dorvik::ProgramFolder() + "Data/Marl/");
    table.SetTableName("DiaryAlerter.dat");
    table.Open();
  } catch (const std::exception& error) {
    std::cout << "error " << error.what() << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      Run(table, line);
      std::cout << "ok" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "error " << error.what() << std::endl;
    }
    if (line == "quit") break;
  }
  table.Close();
  dorvik::marl::DoneMarlComponents();
  return 0;
}
