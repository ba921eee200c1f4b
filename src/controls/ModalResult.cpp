#include "controls/ModalResult.h"

#include <QDialog>

void EndModal(QDialog* Dialog, int Result) {
    Dialog->done(Result);
    // Hiding a dialog ends its exec() with the result done() has set.
    if (Dialog->isVisible()) Dialog->hide();
}
