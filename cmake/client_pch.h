// The client's precompiled header: the Qt Widgets headers the windows build with, the form every
// window is, and the data module's face most of them use. Compiled once (dorvik_client_pch) and
// taken by every target of client/ and platform/ui/; what is here is parsed by none of them again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/form.h"
