-- Opens the session, prints the latency of each instance, and exports the first four seconds:
-- with one track playing (QV_SOLO_EXPORT) and with all; saves the session again when QV_SAVE is set.
AudioEngine:set_backend ("JACK", "", "")
assert (load_session (os.getenv ("QV_SESSION"), "quorvel"), "session did not load")

local function export (name)
	local e = Session:simple_export ()
	e:set_name (name)
	e:set_folder (os.getenv ("QV_EXPORT"))
	e:set_range (0, 4 * Session:nominal_sample_rate ())
	assert (e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV preset")
	assert (e:run_export (), "export failed")
	print ("EXPORTED " .. name)
	-- The exporter goes now, while the session it reads stands: left to the collector it would
	-- go inside the session's teardown, after the ports it holds.
	e = nil
	collectgarbage ()
end

local function mute_all_but_first (on)
	for route in Session:get_routes ():iter () do
		if route:to_track () and not route:to_track ():isnil () and route:name () ~= "synth1" then
			route:mute_control ():set_value (on and 1 or 0, PBD.GroupControlDisposition.NoGroup)
		end
	end
end

-- The latency each instance reported, as the host took it.
for route in Session:get_routes ():iter () do
	local i = 0
	while not route:nth_processor (i):isnil () do
		local p = route:nth_processor (i)
		if p:display_name () == "Quorvel" then
			print ("LATENCY " .. route:name () .. " " .. tostring (p:signal_latency ()))
		end
		i = i + 1
	end
end

if os.getenv ("QV_SOLO_EXPORT") then
	mute_all_but_first (true)
	export (os.getenv ("QV_SOLO_EXPORT"))
	mute_all_but_first (false)
end
export (os.getenv ("QV_ALL_EXPORT"))
if os.getenv ("QV_SAVE") then
	Session:save_state ("", false, false, false, false, false)
end
close_session ()
