// Small value types the layer's controls share.
#pragma once

#include <Qt>

namespace dorvik {

// Horizontal placement of a text in its cell, panel or control.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

inline Qt::Alignment ToQtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case taLeftJustify:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace dorvik
