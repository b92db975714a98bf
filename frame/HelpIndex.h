// The help book's pages stay English, but its contents and index follow
// the program's language: their entries are named from the catalogue once
// the book is loaded, and the index is sorted again by the new names.
#pragma once

class wxHtmlHelpData;

void TranslateHelpIndex(wxHtmlHelpData& data);
