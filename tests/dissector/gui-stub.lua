-- Stands in for Wireshark's GUI in tshark, loaded before the dissector: its Statistics entry is
-- registered and chosen at once, and the window it fills is printed.
rawset(_G, "gui_enabled", function() return true end)
rawset(_G, "register_menu", function(name, action, group)
  print(string.format("menu %s in group %s", name, tostring(group == MENU_STAT_GENERIC and "statistics" or group)))
  action()
end)
rawset(_G, "retap_packets", function() end)
rawset(_G, "TextWindow", {
  new = function(title)
    return {
      set = function(_, text) io.write("window " .. title .. ":\n" .. text) end,
      set_atclose = function() end,
    }
  end,
})
