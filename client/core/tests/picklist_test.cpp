#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "client/core/base/local_picklist.h"
#include "client/core/testing/program_folder_fixture.h"
#include "platform/db/data_source.h"
#include "platform/db/memory_dataset.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

// Stands in for the accounts module's pick-list window.
class StandInPickList : public TPickListWindow {
 public:
  explicit StandInPickList(QWidget* owner) : TPickListWindow(owner) {
    SetName("frmPickList");
    SetCaption("Selection List");
    // Click looks up the three controls by these names to see whether a lock has disabled them.
    NewControl<QPushButton>(ClientArea(), "cmdAdd", "Add");
    NewControl<QPushButton>(ClientArea(), "cmdDelete", "Delete");
    NewControl<QLineEdit>(ClientArea(), "txtItem");
  }
};

struct Seen {
  std::string dataset_name, list_name, field_name;
  bool add_enabled = true, delete_enabled = true, item_enabled = true;
  bool owned_by_frame = false;
};

class Host : public IPicklistHost {
 public:
  bool PersonalMode() const override { return personal; }
  // Handed out by reference, so a test can change `locks` between clicks without installing the
  // host again.
  const TPicklistLocks& PicklistLocks() const override { return locks; }
  bool personal = false;
  TPicklistLocks locks{};
};

class PicklistTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    SetPicklistHost(&host_);
    accounts_.SetName("cdsAccounts");
    accounts_.AddColumn("Region", ftString, 30);
    accounts_.Open();
    accounts_.Append();
    accounts_.FieldByName("Region").SetAsString("North");
    accounts_.Post();
    source_.SetDataSet(&accounts_);
  }
  void TearDown() override {
    // The host is a plain pointer to a member of this fixture, so it must be taken away before the
    // fixture is destroyed.
    SetPicklistHost(nullptr);
    ProgramFolderTest::TearDown();
  }

  // Clicks the frame's button; the stand-in window records what it was given
  // and answers `result` with `value`.
  Seen Click(TLocalPicklist& frame, TModalResult result, const std::string& value,
             ScriptedUiDriver& driver) {
    Seen seen;
    driver.OnModal([&](TForm& form) {
      // A cast to a reference throws if some other form opens, so a wrong window can't pass
      // unnoticed.
      auto& pick = dynamic_cast<StandInPickList&>(form);
      seen.dataset_name = pick.DataSetName;
      seen.list_name = pick.ListName;
      seen.field_name = pick.DataFieldName;
      seen.add_enabled = pick.FindComponent<QWidget>("cmdAdd")->isEnabled();
      seen.delete_enabled = pick.FindComponent<QWidget>("cmdDelete")->isEnabled();
      seen.item_enabled = pick.FindComponent<QWidget>("txtItem")->isEnabled();
      seen.owned_by_frame = pick.parent() == &frame;
      pick.SelectedValue = value;
      pick.SetModalResult(result);
    });
    frame.cmdPickListClick();
    return seen;
  }

  std::unique_ptr<TLocalPicklist> Frame(const std::string& name) {
    auto frame = std::make_unique<TLocalPicklist>(name);
    frame->cboItemList->SetDataSource(&source_);
    // The field is Region whatever the frame is called, so the field name the window receives
    // comes from this binding and the list name from the frame's name.
    frame->cboItemList->SetDataField("Region");
    return frame;
  }

  Host host_;
  TMemoryDataSet accounts_;
  TDataSource source_;
  ScopedFormClass stand_in_{"TfrmPickList",
                            [](QWidget* owner) { return new StandInPickList(owner); }};
};

TEST_F(PicklistTest, ListNameRulesByFrameName) {
  struct Case {
    const char* frame;
    const char* list;
    const char* dataset;
    bool writable;
  };
  // Several frames can share one list: pckCompetitor3 and pckCompName both use pckCompetitorInfo.
  // They pass on cdsContacts although the bound dataset is cdsAccounts, so there the dataset name
  // follows from the frame's name and not from the binding.
  const Case cases[] = {
      {"pckRegion", "pckRegion", "cdsAccounts", false},
      {"pckCountry", "pckCountry", "cdsAccounts", false},
      {"pckProdInterest2", "ProductInterest1", "cdsAccounts", true},
      {"pckBusPotentialCat", "ProjRelationship", "cdsAccounts", true},
      {"pckCompetitor3", "pckCompetitorInfo", "cdsContacts", true},
      {"pckCompName", "pckCompetitorInfo", "cdsContacts", true},
      {"pckAlignment2", "pckAlignment", "cdsContacts", true},
      {"pckBusCompetitor", "ProjRelationship", "cdsAccounts", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    ScriptedUiDriver driver;
    auto frame = Frame(c.frame);
    frame->cboItemList->SetReadOnly(true);
    Seen seen = Click(*frame, mrCancel, "", driver);
    EXPECT_EQ(seen.list_name, c.list);
    EXPECT_EQ(seen.dataset_name, c.dataset);
    EXPECT_EQ(seen.field_name, "Region");
    EXPECT_TRUE(seen.owned_by_frame);
    // The edit starts read-only. A click on a frame with a writable name lifts that, and it stays
    // lifted after Cancel; the OK test below finds it read-only again once a value is written.
    EXPECT_EQ(frame->cboItemList->ReadOnly(), !c.writable);
    EXPECT_EQ(accounts_.State(), dsBrowse) << "after Cancel nothing is written";
    EXPECT_EQ(accounts_.FieldByName("Region").AsString(), "North");
  }
}

TEST_F(PicklistTest, OkWritesTheChosenValueAndRestoresReadOnly) {
  ScriptedUiDriver driver;
  auto frame = Frame("pckCompetitor3");
  frame->cboItemList->SetReadOnly(true);
  Click(*frame, mrOk, "Acme Ltd", driver);
  // The value is in the edited record but not yet posted: the click leaves the dataset in edit
  // state.
  EXPECT_EQ(accounts_.State(), dsEdit);
  EXPECT_EQ(accounts_.FieldByName("Region").AsString(), "Acme Ltd");
  EXPECT_TRUE(frame->cboItemList->ReadOnly());
  EXPECT_EQ(frame->cboItemList->text(), "Acme Ltd");

  // Enter in the edit is a click of the button.
  driver.OnModal([](TForm& form) {
    auto& pick = dynamic_cast<StandInPickList&>(form);
    pick.SelectedValue = "South";
    pick.SetModalResult(mrOk);
  });
  char key = '\r';
  frame->cboItemListKeyPress(key);
  EXPECT_EQ(accounts_.FieldByName("Region").AsString(), "South");
}

TEST_F(PicklistTest, LocksAndKelIni) {
  auto index_of = [](const char* name, int nth) {
    int seen = 0;
    for (int i = 0; i < kPicklistLockCount; ++i) {
      // The counter goes up only on a matching name, because && stops before it otherwise; with
      // nth 1 the search passes index 4 and returns 9.
      if (std::string(kPicklistLockNames[i]) == name && seen++ == nth) return i;
    }
    return -1;
  };
  // This list has two flags, and either one locks it. The positions are pinned here because the
  // cases below set flags by number.
  ASSERT_EQ(index_of("pckInActiveReason", 0), 4);
  ASSERT_EQ(index_of("pckInActiveReason", 1), 9);
  ASSERT_EQ(index_of("pckActivityDesc", 0), 37);

  struct Case {
    const char* name;
    const char* frame;
    std::vector<int> set;
    bool personal;
    bool kel_ini;
    bool locked;
  };
  const Case cases[] = {
      {"no lock", "pckCountry", {}, false, false, false},
      {"own lock", "pckCountry", {1}, false, false, true},
      {"another list's lock", "pckCountry", {0, 2}, false, false, false},
      {"first flag of two", "pckInActiveReason", {4}, false, false, true},
      {"second flag of two", "pckInActiveReason", {9}, false, false, true},
      {"kel.ini locks the region list", "pckRegion", {}, false, true, true},
      {"kel.ini leaves other lists", "pckCountry", {}, false, true, false},
      {"personal mode never locks the region list", "pckRegion", {0}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUiDriver driver;
    // The host outlives the round, so the flags of the case before have to be cleared.
    host_.locks.fill(false);
    for (int i : c.set) host_.locks[static_cast<size_t>(i)] = true;
    host_.personal = c.personal;
    // The folder outlives the round too: a KEL.INI left by one case would lock the region list in
    // a later one. Removing a file that isn't there is no error.
    std::filesystem::remove(folder_ / "KEL.INI");
    if (c.kel_ini) std::ofstream(folder_ / "KEL.INI") << "";
    auto frame = Frame(c.frame);
    Seen seen = Click(*frame, mrCancel, "", driver);
    EXPECT_EQ(seen.add_enabled, !c.locked);
    EXPECT_EQ(seen.delete_enabled, !c.locked);
    EXPECT_EQ(seen.item_enabled, !c.locked);
  }
}

TEST_F(PicklistTest, NothingHappensWithoutADatasetOrAWindow) {
  ScriptedUiDriver driver;
  // This frame has no data source, and the next one has a source whose dataset is closed. In both
  // cases the click ends without a prompt.
  auto frame = std::make_unique<TLocalPicklist>("pckRegion");
  frame->cmdPickListClick();
  accounts_.Close();
  auto closed = Frame("pckRegion");
  closed->cmdPickListClick();
  EXPECT_TRUE(driver.Prompts().empty());

  accounts_.Open();
  auto frame2 = Frame("pckRegion");
  {
    // Takes the place of the fixture's registration until the block ends; its null form plays the
    // window that cannot be made.
    ScopedFormClass none("TfrmPickList", [](QWidget*) -> TForm* { return nullptr; });
    frame2->cmdPickListClick();
  }
  EXPECT_TRUE(driver.Prompts().empty()) << "a window that cannot be made is not shown";
  EXPECT_EQ(frame2->cmdPickList->toolTip(), "Add to, or make a selection from this list.");
}

}  // namespace
}  // namespace dorvik
