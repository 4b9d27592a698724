-- A session of four MIDI tracks, each the test notes into an instance of the plug-in; a fifth
-- instance is asked for and must be refused without harm.
AudioEngine:set_backend ("JACK", "", "")
assert (create_session (os.getenv ("QV_SESSION"), "quorvel", 48000), "no session")
local synth = ARDOUR.LuaAPI.new_plugin_info ("Quorvel", ARDOUR.PluginType.LXVST)
assert (not synth:isnil (), "the host does not know the plug-in")

local function add_track (name)
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, synth, nil, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	return tracks:front ()
end

local function has_synth (track)
	local i = 0
	while true do
		local p = track:nth_processor (i)
		if p:isnil () then return false end
		if p:display_name () == "Quorvel" then return true end
		i = i + 1
	end
end

for n = 1, 4 do
	local track = add_track ("synth" .. n)
	assert (has_synth (track), "instance " .. n .. " missing")
	local notes = ARDOUR.LuaAPI.new_luaproc (Session, "Quorvel Test Notes")
	assert (not notes:isnil (), "no test notes")
	assert (track:add_processor_by_index (notes, 0, nil, true) == 0)
	-- A quarter of the level, so that four tracks together stay clear of full scale.
	track:gain_control ():set_value (0.25, PBD.GroupControlDisposition.NoGroup)
end

-- The host makes the track all the same, without the instrument.
local fifth = add_track ("fifth")
print ("FIFTH has synth: " .. tostring (fifth ~= nil and not fifth:isnil () and has_synth (fifth)))
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("CREATED")
