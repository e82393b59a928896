// TdmImages: the pictures the windows use by index, made first at start.
#pragma once

#include <QObject>

#include "platform/ui/image_list.h"

namespace dorvik {

class TdmImages : public QObject {
  Q_OBJECT

 public:
  explicit TdmImages(QObject* owner = nullptr);

  TImageList LargeMainScreens{55, 55};       // 13 pictures
  TImageList SmallImages{16, 16};            // 12
  TImageList LargeBusinessActivity{32, 32};  // 4
  TImageList LargeSales{32, 32};             // 2
  TImageList LargeCallTaker{32, 32};         // 5
  TImageList LargeContacts{32, 32};          // 1
  TImageList ImageList1{16, 16};             // 15
  TImageList MailMerge{16, 16};              // 2
  TImageList imgLstNeons{16, 16};            // empty
  TImageList StatusBarImages{16, 16};        // 3
};

// The program's one image module; made at the first call.
// Requires: a QApplication exists.
TdmImages& dmImages();

}  // namespace dorvik
