#include "calls/RowsForScreenReaders.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/intl.h>
#include <wx/listctrl.h>

#include <map>

#include "calls/CallList.h"

namespace {

// Lists by the widget their rows are drawn in.
std::map<GtkWidget*, wxListCtrl*>& Lists() {
  static std::map<GtkWidget*, wxListCtrl*> lists;
  return lists;
}

wxListCtrl* ListOf(AtkObject* accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  const auto found = Lists().find(widget);
  return found == Lists().end() ? nullptr : found->second;
}

wxString Cell(const wxListCtrl& list, long row, int column) {
  // The call list draws some cells as images and says what they show.
  if (const auto* calls = dynamic_cast<const CallList*>(&list))
    return calls->SpokenText(row, column).Strip(wxString::both);
  return list.GetItemText(row, column).Strip(wxString::both);
}

wxString Heading(const wxListCtrl& list, int column) {
  wxListItem heading;
  heading.SetMask(wxLIST_MASK_TEXT);
  list.GetColumn(column, heading);
  return heading.GetText();
}

// A row reads as its non-empty cells, headed by their columns: "1, State
// ACTIVE, Remote 600".
wxString RowText(const wxListCtrl& list, long row) {
  wxString text;
  for (int c = 0; c < list.GetColumnCount(); ++c) {
    const wxString cell = Cell(list, row, c);
    if (cell.empty()) continue;
    const wxString heading = Heading(list, c);
    if (!text.empty()) text += ", ";
    text += heading.empty() ? cell : heading + " " + cell;
  }
  return text;
}

AtkObject* MakeChild(GType type, AtkObject* parent, AtkRole role) {
  auto* child = static_cast<AtkObject*>(g_object_new(type, nullptr));
  atk_object_set_role(child, role);
  atk_object_set_parent(child, parent);
  return child;
}

// A row, whose children are its cells.
struct RowAccessible {
  AtkObject parent;
  GPtrArray* cells;  // AtkObject*
};
struct RowAccessibleClass {
  AtkObjectClass parent;
};

G_DEFINE_TYPE(RowAccessible, row_accessible, ATK_TYPE_OBJECT)

gint CellsCount(AtkObject* row) {
  return static_cast<gint>(reinterpret_cast<RowAccessible*>(row)->cells->len);
}

AtkObject* CellAt(AtkObject* row, gint i) {
  GPtrArray* cells = reinterpret_cast<RowAccessible*>(row)->cells;
  if (i < 0 || static_cast<guint>(i) >= cells->len) return nullptr;
  return static_cast<AtkObject*>(g_object_ref(g_ptr_array_index(cells, i)));
}

void FinalizeRow(GObject* object) {
  g_ptr_array_unref(reinterpret_cast<RowAccessible*>(object)->cells);
  G_OBJECT_CLASS(row_accessible_parent_class)->finalize(object);
}

void row_accessible_init(RowAccessible* self) {
  self->cells = g_ptr_array_new_with_free_func(g_object_unref);
}

void row_accessible_class_init(RowAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->get_n_children = CellsCount;
  ATK_OBJECT_CLASS(klass)->ref_child = CellAt;
  G_OBJECT_CLASS(klass)->finalize = FinalizeRow;
}

// The accessible of the widget a list draws its rows in; for every other
// window of the toolkit it is the container accessible it always was.
struct RowsAccessible {
  GtkContainerAccessible parent;
  GPtrArray* rows;  // AtkObject*, each holding its cells as children
};
struct RowsAccessibleClass {
  GtkContainerAccessibleClass parent;
};

G_DEFINE_TYPE(RowsAccessible, rows_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

// Rows made or dropped to match the list, their names brought up to date.
void Sync(RowsAccessible* self, const wxListCtrl& list) {
  auto* accessible = ATK_OBJECT(self);
  if (!atk_object_get_name(accessible) || !*atk_object_get_name(accessible))
    atk_object_set_name(accessible, wxString(_("Calls")).utf8_str());
  const guint count = static_cast<guint>(std::max(0, list.GetItemCount()));
  while (self->rows->len > count) g_ptr_array_remove_index(self->rows, self->rows->len - 1);
  while (self->rows->len < count)
    g_ptr_array_add(self->rows,
                    MakeChild(row_accessible_get_type(), accessible, ATK_ROLE_TABLE_ROW));
  const int columns = list.GetColumnCount();
  for (guint r = 0; r < count; ++r) {
    auto* row = static_cast<AtkObject*>(g_ptr_array_index(self->rows, r));
    atk_object_set_name(row, RowText(list, r).utf8_str());
    GPtrArray* cells = reinterpret_cast<RowAccessible*>(row)->cells;
    while (static_cast<int>(cells->len) < columns)
      g_ptr_array_add(cells, MakeChild(ATK_TYPE_OBJECT, row, ATK_ROLE_TABLE_CELL));
    for (int c = 0; c < columns; ++c) {
      auto* cell = static_cast<AtkObject*>(g_ptr_array_index(cells, c));
      atk_object_set_name(cell, Cell(list, r, c).utf8_str());
      atk_object_set_description(cell, Heading(list, c).utf8_str());
    }
  }
}

gint RowsCount(AtkObject* accessible) {
  if (const wxListCtrl* list = ListOf(accessible)) {
    Sync(reinterpret_cast<RowsAccessible*>(accessible), *list);
    return static_cast<gint>(reinterpret_cast<RowsAccessible*>(accessible)->rows->len);
  }
  return ATK_OBJECT_CLASS(rows_accessible_parent_class)->get_n_children(accessible);
}

AtkObject* RowAt(AtkObject* accessible, gint i) {
  if (const wxListCtrl* list = ListOf(accessible)) {
    auto* self = reinterpret_cast<RowsAccessible*>(accessible);
    Sync(self, *list);
    if (i < 0 || static_cast<guint>(i) >= self->rows->len) return nullptr;
    return static_cast<AtkObject*>(g_object_ref(g_ptr_array_index(self->rows, i)));
  }
  return ATK_OBJECT_CLASS(rows_accessible_parent_class)->ref_child(accessible, i);
}

AtkRole RoleOf(AtkObject* accessible) {
  if (ListOf(accessible)) return ATK_ROLE_TABLE;
  return ATK_OBJECT_CLASS(rows_accessible_parent_class)->get_role(accessible);
}

void Finalize(GObject* object) {
  g_ptr_array_unref(reinterpret_cast<RowsAccessible*>(object)->rows);
  G_OBJECT_CLASS(rows_accessible_parent_class)->finalize(object);
}

void rows_accessible_init(RowsAccessible* self) {
  self->rows = g_ptr_array_new_with_free_func(g_object_unref);
}

void rows_accessible_class_init(RowsAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = RowsCount;
  atk->ref_child = RowAt;
  atk->get_role = RoleOf;
  G_OBJECT_CLASS(klass)->finalize = Finalize;
}

// The list's own child that draws the rows, reached as its derived classes
// reach it.
struct RowsWindow : wxListCtrl {
  static auto Member() { return &RowsWindow::m_mainWin; }
};

}  // namespace

void ExposeRowsToScreenReaders(wxListCtrl& list) {
  // The generic report list draws its rows in a child window of its own.
  wxWindow* rows = reinterpret_cast<wxWindow*>(list.*RowsWindow::Member());
  GtkWidget* widget = rows ? rows->GetHandle() : nullptr;
  if (!widget || !GTK_IS_CONTAINER(widget)) return;
  // Every toolkit window of this widget class gets the accessible above;
  // it behaves as before unless the window is a list's rows.
  auto* klass = GTK_WIDGET_CLASS(g_type_class_peek(G_OBJECT_TYPE(widget)));
  if (klass) gtk_widget_class_set_accessible_type(klass, rows_accessible_get_type());
  Lists()[widget] = &list;
  list.Bind(wxEVT_DESTROY, [widget, &list](wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() == &list) Lists().erase(widget);
  });
}
