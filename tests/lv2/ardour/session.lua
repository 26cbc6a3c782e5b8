-- A headless Ardour session (ardourN-lua, Dummy backend) with two tracks fed
-- the same test signal: one through the LV2 plug-in, one through the VST 2
-- plug-in with its output negated. Exports the master bus twice: both tracks
-- (silence when the plug-ins give the same bits) and the LV2 track alone.
-- Environment: VREL_WORK (output folder), VREL_CHANNELS (track inputs, 1 or 2).
local work = os.getenv("VREL_WORK")
local channels = tonumber(os.getenv("VREL_CHANNELS") or "2")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(work .. "/session", "vrel", 44100)
assert(s, "no session")
-- Settings as "index=value ..." in Ardour's numbering of each plug-in's
-- controls: for the LV2 plug-in its controls in units, for the VST 2 plug-in
-- the same values from 0 to 1.
local function settings_from(text)
	local t = {}
	for i, v in string.gmatch(text, "(%d+)=([^ ]+)") do t[tonumber(i)] = tonumber(v) end
	return t
end
local lv2_settings = settings_from(os.getenv("VREL_LV2_SETTINGS"))
local vst_settings = settings_from(os.getenv("VREL_VST_SETTINGS"))
local function track_with(name, uri, ptype, settings)
	local t = Session:new_audio_track(channels, 2, nil, 1, name, -1, ARDOUR.TrackMode.Normal, true):front()
	local gen = ARDOUR.LuaAPI.new_luaproc(Session, "Vrel Test Signal")
	assert(not gen:isnil(), "no test signal generator")
	t:add_processor_by_index(gen, 0, nil, true)
	local fx = ARDOUR.LuaAPI.new_plugin(Session, uri, ptype, "")
	assert(not fx:isnil(), "cannot load " .. uri)
	t:add_processor_by_index(fx, 1, nil, true)
	for i, v in pairs(settings) do assert(ARDOUR.LuaAPI.set_processor_param(fx, i, v)) end
	return t, fx
end
local tl, lv2 = track_with("LV2", os.getenv("VREL_LV2_URI"), ARDOUR.PluginType.LV2, lv2_settings)
local tv, vst = track_with("VST", "Vrel", ARDOUR.PluginType.LXVST, vst_settings)
local neg = ARDOUR.LuaAPI.new_luaproc(Session, "Vrel Test Negate")
assert(not neg:isnil(), "no negate")
tv:add_processor_by_index(neg, 2, nil, true)
for i = 0, 4 do
	print(string.format("control %d: VST 2 %.9g", i, ARDOUR.LuaAPI.get_processor_param(vst, i, true)))
end
for i = 0, 10 do
	print(string.format("control %d: LV2 %.9g", i, ARDOUR.LuaAPI.get_processor_param(lv2, i, true)))
end
local function export(name)
	local e = Session:simple_export()
	assert(e:set_preset("6d1c0f3e-5a8b-4f7e-9a51-7c2e0b9d4a10"), "no export preset")
	e:set_folder(work .. "/export-" .. name)
	e:set_range(0, 2 * 44100)
	assert(e:check_outputs(), "no outputs to export")
	assert(e:run_export(), "export failed")
end
-- The two plug-ins, the second one's output negated, summed on the master
-- bus: silence when they give the same bits.
export("difference")
-- The LV2 track alone: louder than the test signal, so processed.
tv:mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
export("lv2")
print("exports done")
io.stdout:flush()
close_session()
