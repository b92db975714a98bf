// The call list's rows and cells for screen readers. The toolkit draws a
// report list itself on GTK, so assistive technology sees one blank area;
// this gives the area a table role and a row object per call appearance,
// each with a cell per column, named by what the row shows.
#pragma once

class wxListCtrl;

// From now on, and for as long as the list lives, its rows are exposed.
void ExposeRowsToScreenReaders(wxListCtrl& list);
