// A small contacts dataset behind a data source, for the data-aware tests.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <string>

#include "platform/db/data_source.h"
#include "platform/db/memory_dataset.h"

namespace dorvik {

// Three records with the first one current when a test starts. Notes is never filled by Add, so it
// starts out null in every record.
struct ContactsData {
  ContactsData() {
    data.SetName("cdsContacts");
    data.AddColumn("Name", ftString, 30, true);
    data.AddColumn("City", ftString, 20);
    data.AddColumn("Calls", ftInteger);
    data.AddColumn("Active", ftBoolean);
    data.AddColumn("Notes", ftMemo);
    data.Open();
    Add("Anna Berg", "York", 3, true);
    Add("Bo Lind", "Leeds", 0, false);
    Add("Cai Dunn", "Hull", 12, true);
    // Each Append moves to the new record, so without this the tests would start on "Cai Dunn".
    data.First();
    source.SetName("dsContacts");
    source.SetDataSet(&data);
  }
  void Add(const std::string& name, const std::string& city, int calls, bool active) {
    data.Append();
    data.FieldByName("Name").SetAsString(name);
    data.FieldByName("City").SetAsString(city);
    data.FieldByName("Calls").SetAsInteger(calls);
    data.FieldByName("Active").SetAsBoolean(active);
    data.Post();
  }
  TMemoryDataSet data;
  // Declared after the dataset and so destroyed before it; the source never points at a dataset
  // that is gone.
  TDataSource source;
};

// Types text into a widget as key presses.
inline void TypeText(QWidget* widget, const QString& text) {
  // The key code is 0 because the character travels in the event's text; keys that act by their
  // code need PressKey.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

inline void PressKey(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

}  // namespace dorvik
