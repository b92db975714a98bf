/*
 * Fills a dialog from the shared XRC resources, or from the embedded file when the shared
 * definition lacks a needed control. The check reads the XML before any window is created, so a
 * rejected layout leaves nothing behind in the dialog. Labels are tied to their fields after a
 * successful load from either source.
 */
#include "dialogs/DialogLayout.h"

#include <wx/log.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/FieldLabels.h"

namespace {

// The top-level dialog definition of that name, the one LoadDialog uses. The
// public lookup also searches nested objects, where a menu item may carry the
// same name.
struct TopLevelLookup : wxXmlResource {
  static const wxXmlNode* Dialog(const wxXmlResource& resources, const wxString& name) {
    // Naming the member through the derived struct gives access to it, and the pointer can then be
    // called on any wxXmlResource.
    auto find = &TopLevelLookup::GetResourceNodeAndLocation;
    return (resources.*find)(name, "wxDialog", false, nullptr);
  }
};

// Searches all depths, since controls sit inside sizers and pages. Name and class must both match:
// an "OTNo" that is a wxTextCtrl does not count as the wxSpinCtrl.
bool Defines(const wxXmlNode* node, const NeededControl& control) {
  for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
    if (child->GetType() != wxXML_ELEMENT_NODE) continue;
    if (child->GetName() == "object" && child->GetAttribute("name") == control.name &&
        child->GetAttribute("class") == control.xrcClass)
      return true;
    if (Defines(child, control)) return true;
  }
  return false;
}

}  // namespace

bool LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* resource,
                      const char* embeddedFile, const std::vector<NeededControl>& needed) {
  wxXmlResource* resources = wxXmlResource::Get();
  const wxXmlNode* layout = TopLevelLookup::Dialog(*resources, resource);
  const NeededControl* missing = nullptr;
  for (const NeededControl& control : needed) {
    // Without any definition the first needed control already counts as missing.
    if (layout && Defines(layout, control)) continue;
    missing = &control;
    break;
  }
  if (!missing) {
    const bool loaded = resources->LoadDialog(dialog, parent, resource);
    if (loaded) TieLabelsToFields(*dialog);
    return loaded;
  }

  wxLogWarning(_("The layout \"%s\" has no %s \"%s\"; the built-in layout is used."), resource,
               missing->xrcClass, missing->name);
  // A separate resource object, with handlers of its own, keeps the shared definition of the same
  // name out of this load.
  wxXmlResource builtIn;
  builtIn.InitAllHandlers();
  builtIn.Load(wxString("memory:XRC_resource/xrc_res$") + embeddedFile);
  const bool loaded = builtIn.LoadDialog(dialog, parent, resource);
  if (loaded) TieLabelsToFields(*dialog);
  return loaded;
}
