#include "window_icon.hpp"

#include <gtk/gtk.h>

#include "platform/desktop_integration.hpp"

namespace korvel::shell {

void set_default_window_icon() {
  // Every size goes to the window manager, which picks the one it shows (_NET_WM_ICON).
  GList* icons = nullptr;
  for (const auto& image : platform::app_icon_images()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    bool read = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr);
    // Closing also ends a loader whose writing failed, which it must before it goes.
    read = gdk_pixbuf_loader_close(loader, nullptr) && read;
    if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
      icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace korvel::shell
