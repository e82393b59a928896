// TdmImages: the pictures the windows use by index, made first at start.
//
// The pictures come from the desktop's icon theme (Adwaita, which the build installs, when the
// desktop has no theme of its own); a name the theme lacks gets a drawn tile instead, so every
// list always holds its full count.
#pragma once

#include <QObject>

#include "platform/ui/image_list.h"

namespace dorvik {

class TdmImages : public QObject {
  Q_OBJECT

 public:
  explicit TdmImages(QObject* owner = nullptr);

  TImageList LargeMainScreens{55, 55};       // 13 pictures, kLarge...
  TImageList SmallImages{16, 16};            // 12, kSmall...
  TImageList LargeBusinessActivity{32, 32};  // 4, kActivity...
  TImageList LargeSales{32, 32};             // 2, kSales...
  TImageList LargeCallTaker{32, 32};         // 5
  TImageList LargeContacts{32, 32};          // 1
  TImageList ImageList1{16, 16};             // 15
  TImageList MailMerge{16, 16};              // 2
  TImageList imgLstNeons{16, 16};            // empty
  TImageList StatusBarImages{16, 16};        // 3, kStatus...

  // LargeMainScreens: the modules of the outlook bar's first two pages.
  enum LargeMainScreen {
    kLargeAccounts,
    kLargeContacts,
    kLargeDiary,
    kLargeToDo,
    kLargePending,
    kLargeAccountHistory,
    kLargeSmallProjects,
    kLargeProjects,
    kLargeQuotations,
    kLargeSalesForecast,
    kLargeReports,
    kLargeMailMerge,
    kLargePriceList,
  };
  // LargeSales and LargeBusinessActivity: the remaining modules.
  enum Sales { kSalesOpportunities, kSalesMeeting };
  enum Activity { kActivityVisitReport, kActivityEmployees, kActivityCurrency, kActivityCall };
  // SmallImages: the main window's commands.
  enum Small {
    kSmallNew,
    kSmallCancel,
    kSmallDelete,
    kSmallSave,
    kSmallCloseAll,
    kSmallSearch,
    kSmallPrintPreview,
    kSmallSynchronise,
    kSmallPrint,
    kSmallExit,
    kSmallPreferences,
    kSmallAbout,
  };
  // StatusBarImages: the connection glyph and the pending tray.
  enum Status { kStatusOffline, kStatusOnline, kStatusPending };
};

// The program's one image module; made at the first call.
// Requires: a QApplication exists.
TdmImages& dmImages();

}  // namespace dorvik
