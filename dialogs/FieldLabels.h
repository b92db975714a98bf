// Screen readers and keyboard users meet a field through its label: the
// toolkit ties neither the label's mnemonic nor its text to the field that
// follows it, so each label is tied here.
#pragma once

#include <wx/string.h>

class wxWindow;

// What a screen reader calls `control` from now on.
void SetAccessibleName(wxWindow& control, const wxString& name);

// What a screen reader calls `control` now; empty when it has no name.
wxString AccessibleName(const wxWindow& control);

// A label's text as a name: without its mnemonic, spaces and closing colon.
wxString LabelAsName(const wxString& label);

// Ties every label under `top` to the input that follows it among its
// siblings (the layout's order): the label's mnemonic moves the focus to the
// input, and the input takes the label's text as its accessible name. A check
// box or radio button with a text of its own keeps it; a button showing only
// an image takes its tooltip as its name.
void TieLabelsToFields(wxWindow& top);
