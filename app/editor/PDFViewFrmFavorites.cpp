// The editor's favourites: listing them in the panels, placing, saving and
// deleting them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatText.h"

namespace app {

namespace {

// Strips every byte up to and including the space from both ends, so control characters go too: "
// Logo\r\n" gives "Logo" and a name of blanks gives an empty string. The unsigned casts keep UTF-8
// bytes above 127 from comparing as negative and being cut.
std::string TrimText(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Compares the two paths as text, ignoring case; the disk is not consulted, so two spellings of
// one path through different folders do not match.
bool SameFile(const std::string& A, const std::string& B) { return Lower(A) == Lower(B); }

// Returns a pointer into the record itself, so callers repoint a mark or signature by writing
// through it. Null means the kind has no picture, and callers branch on that.
std::string* PicturePath(TDataProperties& P) {
  if (TPropMark* m = P.AsMark()) return &m->ImageFile;
  if (TPropSign* s = P.AsSign()) return &s->ImageFile;
  return nullptr;
}

// Moves a file, across file systems too, replacing the target; false with
// errno set when it cannot.
bool MoveFile(const std::string& From, const std::string& To) {
  std::error_code ec;
  std::filesystem::rename(From, To, ec);
  if (!ec) return true;
  // A rename cannot cross file systems, so any failed rename falls back to copying and then
  // removing the source. Only the copy decides the result; a source that cannot be removed still
  // counts as moved.
  std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  std::filesystem::remove(From, ec);
  return true;
}

// Finds the item by its address and reads nothing from it. That lets DeleteFavoriteMessage ask
// about a pointer that travelled through the message queue; -1 means it is no longer listed.
int32_t FavouriteIndex(const TDataObject& Item) {
  for (size_t i = 0; i < FavouriteItems.size(); ++i)
    if (FavouriteItems[i].Item.get() == &Item) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// Builds the visible row of one favourite from the child bounds, tags and visibility its item
// describes. The view keeps only a reference to the item, which its double-click handler uses as
// well, so the view has to be deleted before the item is.
TDataObjectView::TDataObjectView(plat::TComponent* AOwner, TDataObject& AItem) : plat::TPanel(AOwner), Item(AItem) {
  if (!Item.Name.empty()) SetName(Item.Name + "_View");
  BevelOuter = plat::bvNone;
  BevelInner = plat::bvLowered;
  ShowCaption = false;
  TabStop = true;
  DoubleBuffered = true;
  auto picture = [this](const TDataObject::TChild& C, const std::string& File) {
    auto* p = new plat::TPngView(this);
    p->SetParent(this);
    p->Tag = C.Tag;
    p->SetBounds(C.Bounds.Left, C.Bounds.Top, 24, 24);
    p->SetVisible(C.Visible);
    if (!File.empty()) p->Png.LoadFromFile(ImagesFolder + File);
    return p;
  };
  KindPicture = picture(Item.KindPicture, Item.KindPictureFile);
  PlacePicture = picture(Item.PlacePicture, "ZRV_PObj24.png");
  DeletePicture = picture(Item.DeletePicture, "ZRV_Close24.png");
  for (plat::TPngView* p : {PlacePicture, DeletePicture}) p->SetCursor(plat::crHandPoint);
  CaptionLabel = new plat::TLabel(this);
  CaptionLabel->SetParent(this);
  CaptionLabel->AutoSize = false;
  CaptionLabel->SetTransparent(true);
  CaptionLabel->Layout = plat::tlCenter;
  CaptionLabel->SetWideCaption(plat::Utf8ToUtf16(Item.Caption));
  const int32_t h = 16, top = (Item.Bounds.Height() - 2 - h) / 2;
  // The name ends before the first visible button, so that both buttons
  // show whole above it and take their clicks.
  int32_t right = Item.Label.Bounds.Right;
  // With a label ending at 200 and visible buttons starting at 180 and 150, the name ends at
  // min(200, 176, 146) = 146. If that falls left of the label's start, the width below is held at
  // 0.
  for (plat::TPngView* p : {PlacePicture, DeletePicture})
    if (p->Visible()) right = std::min(right, p->Left() - 4);
  CaptionLabel->SetBounds(Item.Label.Bounds.Left, top, std::max(0, right - Item.Label.Bounds.Left), h);
  for (plat::TPngView* p : {KindPicture, PlacePicture, DeletePicture}) p->BringToFront();
  // A double click on the name places the favourite, as its place button does.
  CaptionLabel->OnDblClick = [this](plat::TObject*) { Item.ClickPicture(false); };
  SetBounds(Item.Bounds.Left, Item.Bounds.Top, Item.Bounds.Width(), Item.Bounds.Height());
}

void TDataObjectView::MouseEnter() {
  plat::TPanel::MouseEnter();
  if (!Focused() && CanFocus()) SetFocus();
}

// Rebuilds the list of one panel from FavouriteItems, discarding the rows of whichever panel was
// arranged before. Call it again after the favourites change, since rows are not updated one by
// one.
void TViewFrm::ArrangePanel(int32_t PanelIndex) {
  if (PanelIndex < 0 || PanelIndex > 6) throw std::runtime_error("Invalid data type (ArrangePanel).");
  // An item sits in one list at a time: it leaves the list it was in.
  for (auto& list : PanelItems) list.clear();
  plat::TScrollBox* box = ObjectLists[PanelIndex];
  // The button entries point at pictures inside the views, so they are dropped before the views
  // are deleted.
  itemButtons_.clear();
  for (TDataObjectView* v : itemViews_) delete v;
  itemViews_.clear();
  // The list keeps where it was scrolled to; the items stand at their rows
  // in the content, which starts that far above the view.
  const int32_t scrolled = box->VertScrollBar.Position();
  int32_t row = 0;
  for (TFavouriteItem& f : FavouriteItems) {
    // Panel numbers run one ahead of the kinds: panel 2 lists kind 1, the signatures. The pnAll
    // panel skips this filter.
    if (PanelIndex != pnAll && f.Properties->Kind != PanelIndex - 1) continue;
    TDataObject& item = *f.Item;
    item.HasParent = true;
    item.SetBounds(1, row * 32, item.Bounds.Width(), item.Bounds.Height());
    PanelItems[PanelIndex].push_back(&item);
    auto* view = new TDataObjectView(this, item);
    view->SetParent(box);
    // The item keeps its place in the content, the view its place on screen: row 3 stands at 96,
    // and with the list scrolled by 64 its view goes to 32.
    view->SetBounds(view->Left(), view->Top() - scrolled, view->Width(), view->Height());
    itemViews_.push_back(view);
    for (plat::TPngView* p : {view->PlacePicture, view->DeletePicture}) {
      if (!p->Visible()) continue;
      p->OnClick = [this](plat::TObject* s) { ActionClick(s); };
      itemButtons_.push_back({p, &item});
    }
    item.OnPictureClick = [this](TDataObject& I, const TDataObject::TChild& Picture) {
      // Tag 6 leads to deletion; a click reported for any other picture places the favourite.
      if (Picture.Tag == 6) DeleteFavorite(I);
      else UseFavorite(I);
    };
    ++row;
  }
  // The content is as tall as its items: a longer list than the view shows
  // its scroll bar and follows the wheel.
  box->VertScrollBar.SetRange(row * 32);
  box->Invalidate();
}

TDataObjectView* TViewFrm::ItemView(const TDataObject& Item) const {
  for (TDataObjectView* v : itemViews_)
    if (&v->Item == &Item) return v;
  return nullptr;
}

void TViewFrm::UseFavorite(TDataObject& Item) {
  const int32_t at = FavouriteIndex(Item);
  if (at < 0) return;
  TDataProperties& d = *FavouriteItems[static_cast<size_t>(at)].Properties;
  // A partner favourite is passed on as the listed object itself, with no clone made here.
  // WMDeleteFavorite therefore also looks for layers that hold that very object.
  if (d.Origin == doPartner) {
    Layers->PlaceDataObject(d);
    return;
  }
  // Every other favourite is placed as a copy with its own picture, so that
  // deleting the layer never frees the favourite (also one whose file could
  // not be written and which kept origin 0).
  std::unique_ptr<TDataProperties> copy = d.Clone();
  if (!copy) return;
  // SaveFavorite accepts only this origin, so a placed copy can later be saved as a favourite of
  // its own.
  copy->Origin = doEditor;
  if (std::string* path = PicturePath(*copy)) {
    const std::string target =
        WorkFolder("PlaceFavourite") + (d.Kind == dkSign ? "Sign." : "Mark.") + GetTimeStamp() + ".png";
    std::error_code ec;
    std::filesystem::copy_file(*path, target, std::filesystem::copy_options::overwrite_existing, ec);
    // The copy has to succeed before anything is placed, so a failure leaves the layers as they
    // were.
    if (ec)
      throw std::runtime_error("System Error.  Code: " + std::to_string(ec.value()) + ".\n" + ec.message());
    Layers->TempFiles.push_back(target);
    *path = target;
  }
  Layers->PlaceDataObject(std::move(copy));
}

// Takes ownership of the record and returns without saving when it is null, does not come from the
// editor, gets a blank name, or the user cancels or declines to overwrite. The order matters: the
// old favourite goes first, then the picture moves, then the record is listed and written under
// its new name.
void TViewFrm::SaveFavorite(std::unique_ptr<TDataProperties> Properties, int32_t PanelIndex) {
  if (!Properties || Properties->Origin != doEditor) return;
  std::string name;
  if (Ask(GetNLSText(2125, "Save the favorite under the name of:"), &name,
          MB_OKCANCEL | MB_ICONQUESTION | MB_INPUT) != IDOK)
    return;
  name = TrimText(name);
  if (name.empty()) return;
  const std::string overwrite = GetNLSText(
      2128, "Another favorite with the same name already exists.\rDo you wish to overwrite it ?");
  // Names clash regardless of case and of kind: "logo" for a text meets an existing mark called
  // "Logo".
  TDataObject* existing = nullptr;
  for (TFavouriteItem& f : FavouriteItems)
    if (Lower(f.Name) == Lower(name)) existing = f.Item.get();
  std::string* path = PicturePath(*Properties);
  const char* suffix = Properties->Kind == dkSign ? ".Sign" : ".Mark";
  // The picture is named after the favourite, as typed.
  const std::string target = path ? ObjectsFolder + name + suffix + ".png" : std::string();
  struct stat st {};
  // A picture of that name is never replaced without asking, listed or not.
  const bool pictureTaken = path && ::stat(target.c_str(), &st) == 0;
  if (existing || pictureTaken) {
    if (Ask(overwrite, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Deleting first also rescues a picture still in use: WMDeleteFavorite moves it to the
    // temporary folder for the layers showing it, so the new picture can take the same file name
    // without changing them.
    if (existing) WMDeleteFavorite(*existing);
  }
  if (path) {
    const std::string old = *path;
    if (!MoveFile(old, target))
      throw std::runtime_error(std::string(std::strerror(errno)) +
                               (Properties->Kind == dkSign ? " (OnSignSave)." : " (OnMarkSave)."));
    auto& temps = Layers->TempFiles;
    // The picture now belongs to the favourite under its new path, so the old path leaves the
    // temporary list, and layers of the same kind that used it are pointed to the new file.
    temps.erase(std::remove(temps.begin(), temps.end(), old), temps.end());
    for (int32_t i = 1; i < Image->LayersCount(); ++i)
      if (TDataProperties* p = Layers->LayerObject(i))
        if (std::string* lp = PicturePath(*p); lp && p->Kind == Properties->Kind && SameFile(*lp, old)) *lp = target;
    *path = target;
    ShowPicturePath(Properties->Kind == dkSign ? AdvPnSignEdImage : AdvPnMarkEdImage, target);
  }
  Properties->Name = name;
  // The unique_ptr is empty after the next call, so the record is reached through this reference
  // from there on.
  TDataProperties& saved = *Properties;
  TDataObject& item = AddFavouriteItem(std::move(Properties));
  saved.SaveToFile(plat::Utf8ToUtf16(ObjectsFolder));
  // This recreates the views, so the new item's view can only be looked up afterwards. There is
  // none when the panel lists another kind.
  ArrangePanel(PanelIndex);
  // The new favourite shows in its list, however long the list is.
  if (TDataObjectView* v = ItemView(item)) ObjectLists[PanelIndex]->ScrollInView(v);
}

void TViewFrm::DeleteFavorite(TDataObject& Item) {
  if (Ask(GetNLSText(2126, "Delete the favorite ?"), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The clicked item's buttons go with it: the deletion runs once the click
  // has returned.
  if (HandleAllocated())
    plat::PostMessage(Handle(), WM_DELETE_FAVORITE, kDeleteFavoriteTag, reinterpret_cast<intptr_t>(&Item));
}

void TViewFrm::DeleteFavoriteMessage(plat::TMessage& Message) {
  Message.Result = -1;
  if (Message.WParam != kDeleteFavoriteTag || Message.LParam == 0) return;
  // Only an item still listed is deleted.
  auto* item = reinterpret_cast<TDataObject*>(Message.LParam);
  if (FavouriteIndex(*item) < 0) return;
  WMDeleteFavorite(*item);
  ArrangePanel(AdvNavBar->ActivePanelIndex());
}

// Removes a favourite with its files and everything on screen that refers to it, while layers
// using it keep their content. Callers rearrange the panel themselves to close the gap in the
// rows.
void TViewFrm::WMDeleteFavorite(TDataObject& Item) {
  const int32_t at = FavouriteIndex(Item);
  if (at < 0) return;
  // Moving the entry out keeps the item and its record alive until the method returns; the code
  // below still reads both after the list has lost them.
  TFavouriteItem entry = std::move(FavouriteItems[static_cast<size_t>(at)]);
  FavouriteItems.erase(FavouriteItems.begin() + at);
  TDataProperties& d = *entry.Properties;
  if (d.Origin != doEditor) {
    if (std::string* path = PicturePath(d)) {
      std::vector<int32_t> users;
      for (int32_t i = 1; i < Image->LayersCount(); ++i)
        if (TDataProperties* p = Layers->LayerObject(i))
          if (std::string* lp = PicturePath(*p); lp && p->Kind == d.Kind && SameFile(*lp, *path)) users.push_back(i);
      plat::TEdit* edit = d.Kind == dkSign ? AdvPnSignEdImage : AdvPnMarkEdImage;
      if (Layers->ObjectLayerCount() == 0 && SameFile(PicturePathOf(edit), *path)) ShowPicturePath(edit, "");
      // An unused picture is deleted. One that layers still show is moved to a temporary file, and
      // each of those layers gets its own clone pointing there, independent of the favourite.
      if (users.empty()) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
      } else {
        const std::string moved = TempFolder + (d.Kind == dkSign ? "Sign." : "Mark.") + GetTimeStamp() + ".png";
        if (!MoveFile(*path, moved))
          throw std::runtime_error(std::string(std::strerror(errno)) +
                                   (d.Kind == dkSign ? " (OnSignDestroy)." : " (OnMarkDestroy)."));
        Layers->TempFiles.push_back(moved);
        for (int32_t i : users) {
          std::unique_ptr<TDataProperties> copy = Layers->LayerObject(i)->Clone();
          *PicturePath(*copy) = moved;
          copy->Origin = doEditor;
          Layers->SetLayerObject(i, copy.release(), true);
          if (i == Layers->SelectedLayer) ShowPicturePath(edit, moved);
        }
      }
    } else {
      // Without a picture, only layers holding this very record depend on the favourite. They get
      // a clone before the record goes away with the entry.
      for (int32_t i = 1; i < Image->LayersCount(); ++i)
        if (Layers->LayerObject(i) == &d) {
          std::unique_ptr<TDataProperties> copy = d.Clone();
          copy->Origin = doEditor;
          Layers->SetLayerObject(i, copy.release(), true);
        }
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(plat::Utf16ToUtf8(d.GetFileName(plat::Utf8ToUtf16(ObjectsFolder)))),
                            ec);
  }
  itemButtons_.erase(std::remove_if(itemButtons_.begin(), itemButtons_.end(),
                                    [&](const auto& b) { return b.second == &Item; }),
                     itemButtons_.end());
  // Erasing already yields the next position, so the iterator advances only when nothing was
  // removed.
  for (auto it = itemViews_.begin(); it != itemViews_.end();) {
    if (&(*it)->Item == &Item) {
      delete *it;
      it = itemViews_.erase(it);
    } else {
      ++it;
    }
  }
  // These lists hold plain pointers, so the item has to leave all of them before the entry is
  // destroyed on return.
  for (auto& list : PanelItems) list.erase(std::remove(list.begin(), list.end(), &Item), list.end());
}

}  // namespace app
