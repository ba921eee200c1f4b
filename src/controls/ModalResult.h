#pragma once
// Results of modal windows and message boxes, with the class library's values.

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
