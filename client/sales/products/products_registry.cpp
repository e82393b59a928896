/*
 * Ties three window class names to factories that each build a new window with the owner they are
 * given, so RegisterProductWindows must run before those names are looked up.
 */
#include "client/sales/products/products_registry.h"

#include "client/sales/products/frm_currency.h"
#include "client/sales/products/frm_product_selection.h"
#include "client/sales/products/frm_products.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterProductWindows() {
  RegisterFormClass("TfrmProducts", [](QWidget* owner) { return new TfrmProducts(owner); });
  RegisterFormClass("TfrmCurrency", [](QWidget* owner) { return new TfrmCurrency(owner); });
  RegisterFormClass("TfrmProductSelection",
                    [](QWidget* owner) { return new TfrmProductSelection(owner); });
}

}  // namespace dorvik
