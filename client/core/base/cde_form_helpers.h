// Small helpers of the client's dialogs: where they appear (centred on the desktop or on the
// main form), the desktop theme's pictures they show, their rows of buttons and of labelled
// edits, and dates for their date controls.
#pragma once

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <initializer_list>
#include <utility>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

namespace dorvik {

// Centres `form` on the screen it is on (the primary screen before it is shown).
void CentreOnDesktop(TForm& form);
// Centres `form` on the application's main form; on the desktop when there is none or the
// form is the main form itself.
void CentreOnMainForm(TForm& form);

// The desktop theme's icon `theme_name` as a picture of `size` pixels, found as the UI layer's
// ThemeIcon finds it; where no desktop session names a theme (offscreen, a bare X server) the
// installed Adwaita theme stands in.
QPixmap ThemePicture(const char* theme_name, int size);

// The buttons right-aligned in one row, as the dialogs end.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

// One row per (label, control) pair: the label on the left, its buddy the control.
QGridLayout* LabelledRows(std::initializer_list<std::pair<QLabel*, QWidget*>> rows);

QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate& date);

}  // namespace dorvik
