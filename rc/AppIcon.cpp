/*
 * Turns the embedded PNG images into wx icons and makes them the default for GTK windows. Decoding
 * and conversion are two steps, so a single icon can be rescaled between them, while the bundle
 * takes each size as it is. An image that fails to decode is left out of the bundle. The theme
 * folder is worked out once and remembered for later callers.
 */
#include "rc/AppIcon.h"

#include <gtk/gtk.h>
#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

#include <cstdlib>

namespace {

wxImage Decode(const AppIconImage& image) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(image.png, image.bytes);
  return wxImage(stream, wxBITMAP_TYPE_PNG);
}

wxIcon ToIcon(const wxImage& image) {
  wxIcon icon;
  if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

}  // namespace

wxIconBundle AppIcons() {
  wxIconBundle bundle;
  for (const AppIconImage& image : AppIconImages()) {
    const wxIcon icon = ToIcon(Decode(image));
    if (icon.IsOk()) bundle.AddIcon(icon);
  }
  return bundle;
}

wxIcon AppIcon(int size) {
  const AppIconImage* nearest = nullptr;
  for (const AppIconImage& image : AppIconImages()) {
    // The strict comparison lets the earlier image win a tie: for size 40, images of 32 and 48 are
    // both 8 away, and whichever is listed first stays.
    if (!nearest || std::abs(image.size - size) < std::abs(nearest->size - size)) nearest = &image;
  }
  if (!nearest) return wxIcon();
  wxImage image = Decode(*nearest);
  if (image.IsOk() && nearest->size != size) image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  return ToIcon(image);
}

wxString AppIconThemePath() {
  // Must be settled before the folder joins the search path, since the theme could then report the
  // icon and the answer would turn empty.
  static const wxString path = [] {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kAppIconName)) return wxString();
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    const wxString dir = exe.GetPath() + "/icons";
    return wxFileName::FileExists(dir + "/hicolor/48x48/apps/kalvane.png") ? dir : wxString();
  }();
  return path;
}

void UseAppIconForEveryWindow() {
  static bool searched = false;  // once: every window built again calls this
  const wxString themePath = AppIconThemePath();
  if (!searched && !themePath.empty())
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), themePath.fn_str());
  searched = true;
  // Has to outlive the list below, which holds bare pixbuf pointers without references.
  const wxIconBundle icons = AppIcons();
  GList* pixbufs = nullptr;
  for (size_t i = 0; i < icons.GetIconCount(); ++i) {
    const wxBitmap bitmap(icons.GetIconByIndex(i));
    if (GdkPixbuf* pixbuf = bitmap.GetPixbuf()) pixbufs = g_list_append(pixbufs, pixbuf);
  }
  // GTK keeps its own references; the bitmaps keep theirs until they go.
  gtk_window_set_default_icon_list(pixbufs);
  g_list_free(pixbufs);
}
