#pragma once
// Results of modal windows and message boxes, with the class library's values.

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class QDialog;

// Ends Dialog's modal run with Result. Qt's done() closes through the window
// system, which under some conditions (seen with the dialog not the active
// window) leaves it open; the run is over all the same, so it is hidden then.
void EndModal(QDialog* Dialog, int Result);
