/*
 * Gives the definition windows shared record commands that turn dataset exceptions into a true or
 * false answer. Saving is the stricter one: it translates only database and relay errors and lets
 * others through. Two layout helpers place the detail panel and the window.
 */
#include "client/accounts/fields/cde_definition_records.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_driver.h"
#include "relay/wire_format.h"

namespace dorvik {

bool InsertDefinitionRecord(TDataSet& dataset) {
  try {
    dataset.Insert();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CancelDefinitionRecord(TDataSet& dataset) {
  try {
    dataset.Cancel();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool DeleteDefinitionRecord(TDataSet& dataset) {
  try {
    // Checked first, so that an empty or closed dataset is an ordinary false and not an exception.
    if (!dataset.Active() || dataset.IsEmpty()) return false;
    dataset.Delete();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool SaveDefinitionRecord(TDataSet& dataset) {
  // With no edit pending there is nothing to post, and the caller gets false without a message.
  if (dataset.State() != dsEdit && dataset.State() != dsInsert) return false;
  try {
    dataset.Post();
    return true;
  } catch (const EDatabaseError&) {
  } catch (const ERelayError&) {
    // The server refused what the post sent on: for these tables, a key already taken.
  }
  // Reached only from the two empty handlers above, since a successful post has already returned.
  MessageBox("This record already exists", kDorvik, TMsgIcon::Information);
  return false;
}

QFormLayout* AddDefinitionDetailPanel(TfrmBaseForm& window) {
  auto* panel = NewControl<QWidget>(window.BaseTsDetail, "pnlDefinition");
  auto* form = new QFormLayout(panel);
  form->setContentsMargins(4, 8, 4, 4);
  form->setHorizontalSpacing(12);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  auto* detail = static_cast<QVBoxLayout*>(window.BaseTsDetail->layout());
  // Below the header panel and the navigator, above the page's closing stretch.
  detail->insertWidget(2, panel);
  return form;
}

void PlaceAtTopLeft(TForm& window) {
  // Inside an MDI area the frame is what must move; otherwise the window itself does.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(window.parentWidget())) {
    frame->move(0, 0);
  } else {
    window.move(0, 0);
  }
}

}  // namespace dorvik
