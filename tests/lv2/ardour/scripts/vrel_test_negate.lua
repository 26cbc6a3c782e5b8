ardour {
	["type"]    = "dsp",
	name        = "Vrel Test Negate",
	category    = "Utility",
	license     = "MIT",
	author      = "Vrel tests",
	description = [[Flips the sign of every sample, which is exact in floating point]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local a = ins[c]:array()
		local b = outs[c]:array()
		for s = 1, n_samples do
			b[s] = -a[s]
		end
	end
end
