/*
 * Builds a small dialog of data-aware labels over the employee dataset that the data module shares
 * with other windows. The constructor makes the labels, lays them out under the full name and then
 * runs FormCreate, which gives each label its data source and field name. The form keeps no
 * employee of its own, so what it shows depends on the row the dataset stands on.
 */
#include "client/accounts/employees/frm_emp_details.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

TfrmEmpDetails::TfrmEmpDetails(QWidget* owner) : TForm(owner) {
  SetName("frmEmpDetails");
  SetCaption("Employee Details");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  auto text = [area](const char* name) { return NewControl<TDBText>(area, name); };
  lblFullName = text("lblFullName");
  lblJobTitle = text("lblJobTitle");
  lblDepartment = text("lblDepartment");
  lblOfficeLocation = text("lblOfficeLocation");
  lblDirectDial = text("lblDirectDial");
  lblMobile = text("lblMobile");
  lblFax = text("lblFax");
  lblEMail = text("lblEMail");
  QFont name_font = lblFullName->font();
  name_font.setBold(true);
  name_font.setPointSizeF(name_font.pointSizeF() * 1.2);
  lblFullName->setFont(name_font);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  struct Row {
    const char* caption;
    TDBText* value;
  };
  for (const Row& r :
       {Row{"Job Title", lblJobTitle}, Row{"Department", lblDepartment},
        Row{"Office Location", lblOfficeLocation}, Row{"Direct Dial", lblDirectDial},
        Row{"Mobile", lblMobile}, Row{"Fax", lblFax}, Row{"EMail Address", lblEMail}}) {
    // The string overload of addRow makes the caption's label itself, so only the value labels
    // need members. The array's order is the order on screen.
    form->addRow(QString::fromUtf8(r.caption), r.value);
  }
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  // Close is both the default and the cancel button, so Enter and Escape alike end the dialog with
  // mrCancel.
  cmdClose->SetDefault(true);
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->addWidget(lblFullName);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(360, 250);
  // Must come after the labels are made: FormCreate dereferences all eight, and they start as
  // null.
  FormCreate();
}

void TfrmEmpDetails::FormCreate() {
  TDataSource* employees = &dmDbiSoloDorvik()->dsEmployees;
  struct Binding {
    TDBText* label;
    const char* field;
  };
  for (const Binding& b :
       {Binding{lblFullName, "FullName"}, Binding{lblDirectDial, "DirectDial"},
        Binding{lblMobile, "Mobile"}, Binding{lblFax, "Fax"}, Binding{lblJobTitle, "JobTitle"},
        Binding{lblDepartment, "Department"}, Binding{lblOfficeLocation, "OfficeLocation"},
        Binding{lblEMail, "EMail"}}) {
    b.label->SetDataSource(employees);
    b.label->SetDataField(b.field);
  }
}

}  // namespace dorvik
