#pragma once

// The project-class keys the tools read, as named constants. The texts are
// passed to the project's key reads directly; keys with "%d" take a
// sequence-group or sequence number (from 1), keys with "%s" a name.
namespace ProjectclassKeys
{
inline constexpr const char PC_3D_BLUELINE3D_ENABLE[] = "projectclass.3d.blueline3d_enable";
inline constexpr const char PC_3D_ZYNLINK_ISENABLED[] = "projectclass.3d.zynlink.isenabled";
inline constexpr const char PC_3D_ISENABLED[] = "projectclass.3d.isenabled";
inline constexpr const char PC_3D_SUBFRAMETIME_MAX[] = "projectclass.3d.subframetime_max";
inline constexpr const char PC_3D_SUBFRAMETIME_MIN[] = "projectclass.3d.subframetime_min";
inline constexpr const char PC_3D_SWITCHTIME_MAX[] = "projectclass.3d.switchtime_max";
inline constexpr const char PC_3D_SWITCHTIME_MIN[] = "projectclass.3d.switchtime_min";
inline constexpr const char PC_3D_TRANSMITTIME_MAX[] = "projectclass.3d.transmittime_max";
inline constexpr const char PC_3D_TRANSMITTIME_MIN[] = "projectclass.3d.transmittime_min";
inline constexpr const char PC_TELLARQ_KEYSTONE_MAXDMDOFFSET[] = "projectclass.tellarq.keystone.maxdmdoffset";
inline constexpr const char PC_TELLARQ_KEYSTONE_MAXTHROWRATIO[] = "projectclass.tellarq.keystone.maxthrowratio";
inline constexpr const char PC_TELLARQ_KEYSTONE_MINDMDOFFSET[] = "projectclass.tellarq.keystone.mindmdoffset";
inline constexpr const char PC_TELLARQ_KEYSTONE_MINTHROWRATIO[] = "projectclass.tellarq.keystone.minthrowratio";
inline constexpr const char PC_TELLARQ_MAX_GAMMA_TABLES[] = "projectclass.tellarq.max_gamma_tables";
inline constexpr const char PC_ASIC_KEYSTONE_TYPE[] = "projectclass.asic.keystone_type";
inline constexpr const char PC_ASIC_MAXNUM_ALLOWED_BPS[] = "projectclass.asic.maxnum_allowed_bps";
inline constexpr const char PC_ASIC_MAXNUMBPS[] = "projectclass.asic.maxnumbps";
inline constexpr const char PC_ASIC_NUMBER[] = "projectclass.asic.number";
inline constexpr const char PC_ASIC_PART[] = "projectclass.asic.part";
inline constexpr const char PC_ASIC_PIXELS_2K_ENABLE[] = "projectclass.asic.pixels_2k_enable";
inline constexpr const char PC_AUXBITS_BRS_ABS_DEC_CMD[] = "projectclass.auxbits.brs_abs_dec_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_HLD_CMD[] = "projectclass.auxbits.brs_abs_hld_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_INC_CMD[] = "projectclass.auxbits.brs_abs_inc_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_JTZ_CMD[] = "projectclass.auxbits.brs_abs_jtz_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_LOAD_CMD[] = "projectclass.auxbits.brs_abs_load_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_STRT_CMD[] = "projectclass.auxbits.brs_abs_strt_cmd";
inline constexpr const char PC_AUXBITS_BRS_ABS_ZERO_CMD[] = "projectclass.auxbits.brs_abs_zero_cmd";
inline constexpr const char PC_AUXBITS_BRS_VIRT_ILLUM[] = "projectclass.auxbits.brs_virt_illum";
inline constexpr const char PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_MIN_BEGIN_PAD[] = "projectclass.auxbits.delays.current_load_auxbit_min_begin_pad";
inline constexpr const char PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_MIN_END_PAD[] = "projectclass.auxbits.delays.current_load_auxbit_min_end_pad";
inline constexpr const char PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_WIDTH[] = "projectclass.auxbits.delays.current_load_auxbit_width";
inline constexpr const char PC_AUXBITS_DELAYS_DARK_TIME_AUXBIT_RESET_DELAY[] = "projectclass.auxbits.delays.dark_time_auxbit_reset_delay";
inline constexpr const char PC_AUXBITS_DELAYS_DARK_TIME_AUXBIT_SET_DELAY[] = "projectclass.auxbits.delays.dark_time_auxbit_set_delay";
inline constexpr const char PC_AUXBITS_DMDHSIF[] = "projectclass.auxbits.dmdhsif";
inline constexpr const char PC_AUXBITS_MEMBUFFERSWAP[] = "projectclass.auxbits.membufferswap";
inline constexpr const char PC_AUXBITS_RST3D[] = "projectclass.auxbits.rst3d";
inline constexpr const char PC_AUXBITS_RSTAFADCSTROBE[] = "projectclass.auxbits.rstafadcstrobe";
inline constexpr const char PC_AUXBITS_RSTBLUELEDENABLE[] = "projectclass.auxbits.rstblueledenable";
inline constexpr const char PC_AUXBITS_RSTGREENLEDENABLE[] = "projectclass.auxbits.rstgreenledenable";
inline constexpr const char PC_AUXBITS_RSTLEDCURRENTLOAD[] = "projectclass.auxbits.rstledcurrentload";
inline constexpr const char PC_AUXBITS_RSTLEDSENSEPULSE[] = "projectclass.auxbits.rstledsensepulse";
inline constexpr const char PC_AUXBITS_RSTZERODOT[] = "projectclass.auxbits.rstzerodot";
inline constexpr const char PC_AUXBITS_RSTREDLEDENABLE[] = "projectclass.auxbits.rstredledenable";
inline constexpr const char PC_AUXBITS_RSTSAMPLEHOLDRESET[] = "projectclass.auxbits.rstsampleholdreset";
inline constexpr const char PC_AUXBITS_RSTSAMPLEHOLDSTART[] = "projectclass.auxbits.rstsampleholdstart";
inline constexpr const char PC_AUXBITS_RSTSEQUENCEINDEX[] = "projectclass.auxbits.rstsequenceindex";
inline constexpr const char PC_AUXBITS_RSTSLCAMERATRIG[] = "projectclass.auxbits.rstslcameratrig";
inline constexpr const char PC_AUXBITS_RSTSLLEDENABLE[] = "projectclass.auxbits.rstslledenable";
inline constexpr const char PC_BCLOOKS_ISENABLED[] = "projectclass.bclooks.isenabled";
inline constexpr const char PC_BITW_BP_ALLOC_ORDER[] = "projectclass.bitw.bp_alloc_order";
inline constexpr const char PC_BPOTF_DEBUG[] = "projectclass.bpotf.debug";
inline constexpr const char PC_BPOTF_OEM_DEBUG[] = "projectclass.bpotf.oem_debug";
inline constexpr const char PC_BPOTF_KESTRUNE_PLAIN_LOG[] = "projectclass.bpotf_kestrune_plain_log";
inline constexpr const char PC_BPOTF_LOOPING_MODE[] = "projectclass.bpotf_looping_mode";
inline constexpr const char PC_BUFFER_SWAP_BUFFER_SWAP_PRIORITY[] = "projectclass.buffer_swap.buffer_swap_priority";
inline constexpr const char PC_BUFFER_SWAP_ENABLE[] = "projectclass.buffer_swap.enable";
inline constexpr const char PC_BUFFER_SWAP_FSYNC_TO_SWAP_WINDOW[] = "projectclass.buffer_swap.fSync_to_swap_window";
inline constexpr const char PC_BUFFER_SWAP_INTERVAL_A[] = "projectclass.buffer_swap.interval_A";
inline constexpr const char PC_BUFFER_SWAP_INTERVAL_B[] = "projectclass.buffer_swap.interval_B";
inline constexpr const char PC_BUFFER_SWAP_INTERVAL_C[] = "projectclass.buffer_swap.interval_C";
inline constexpr const char PC_BUFFER_SWAP_JITTER[] = "projectclass.buffer_swap.jitter";
inline constexpr const char PC_BUFFER_SWAP_OUT_OF_TIME[] = "projectclass.buffer_swap.out_of_time";
inline constexpr const char PC_BUFFER_SWAP_PSYN_WINDOW[] = "projectclass.buffer_swap.psyn_window";
inline constexpr const char PC_BUFFER_SWAP_SEQOFFSET[] = "projectclass.buffer_swap.seqoffset";
inline constexpr const char PC_BUFFER_SWAP_SEQOFFSETMARGIN[] = "projectclass.buffer_swap.seqoffsetmargin";
inline constexpr const char PC_BUFFER_SWAP_SWAP_WINDOW_INTERVAL[] = "projectclass.buffer_swap.swap_window_interval";
inline constexpr const char PC_CCA_DISABLE_CCA_TRIM[] = "projectclass.cca.disable_cca_trim";
inline constexpr const char PC_CCA_DISABLE_SECONDARY_COLORS[] = "projectclass.cca.disable_secondary_colors";
inline constexpr const char PC_COLORWHEEL_MAXOVERLAP[] = "projectclass.colorwheel.maxoverlap";
inline constexpr const char PC_COLORWHEEL_MEMAUXBIT_BUFFERSWAP[] = "projectclass.colorwheel.memauxbit_bufferswap";
inline constexpr const char PC_COLORWHEEL_NARROWSPOKE_ISENABLED[] = "projectclass.colorwheel.narrowspoke.isenabled";
inline constexpr const char PC_COLORWHEEL_RESETJMPV_DELAY[] = "projectclass.colorwheel.resetjmpv_delay";
inline constexpr const char PC_DARK_VIDEO_ENHANCEMENT_LAMP_COMPENSATION_FORCE_INTEGER_TRANS_FACTORS[] = "projectclass.dark_video_enhancement.lamp_compensation.force_integer_trans_factors";
inline constexpr const char PC_DISABLE_SCROLLING_SPOKE[] = "projectclass.disable_scrolling_spoke";
inline constexpr const char PC_DISABLE_VAR_ILLUM_CAL[] = "projectclass.disable_var_illum_cal";
inline constexpr const char PC_DMD_REVERSE_SKEW[] = "projectclass.dmd.reverse_skew";
inline constexpr const char PC_DMD_SP_FLAG[] = "projectclass.dmd.sp_flag";
inline constexpr const char PC_ENABLE_KESTRUNE_DRA_POPUP[] = "projectclass.enable_kestrune_dra_popup";
inline constexpr const char PC_ENABLE_NO_PULSE_TRANSITION_ZONE[] = "projectclass.enable_no_pulse_transition_zone";
inline constexpr const char PC_ENABLE_VAR_ILLUM_LAMP_GUI[] = "projectclass.enable_var_illum_lamp_gui";
inline constexpr const char PC_GAMMA_INPUT_BITS[] = "projectclass.gamma.input_bits";
inline constexpr const char PC_GAMMA_OUTPUT_BITS[] = "projectclass.gamma.output_bits";
inline constexpr const char PC_GAMMA_USE_OLD_TOOL[] = "projectclass.gamma.use_old_tool";
inline constexpr const char PC_HYBRID_ZYNLINK_DELAY[] = "projectclass.hybrid.zynlink_delay";
inline constexpr const char PC_HYBRID_MODIFY_RSTAUXBITS[] = "projectclass.hybrid.modify_rstauxbits";
inline constexpr const char PC_LAMP_AGING_MAX_LAMPBINS[] = "projectclass.lamp_aging.max_lampbins";
inline constexpr const char PC_LAMPSYNCS_DEFAULT_SYNC_TO_PULSE_DELAY[] = "projectclass.lampsyncs.default_sync_to_pulse_delay";
inline constexpr const char PC_LAMPSYNCS_ENABLE_TOSHIBA_BALLAST[] = "projectclass.lampsyncs.enable_toshiba_ballast";
inline constexpr const char PC_LAMPSYNCS_END_OF_FRAME_MARGIN[] = "projectclass.lampsyncs.end_of_frame_margin";
inline constexpr const char PC_LAMPSYNCS_MAX_SYNCS_PER_FRAME[] = "projectclass.lampsyncs.max_syncs_per_frame";
inline constexpr const char PC_MOTOR_FORCE_USAGE[] = "projectclass.motor.force_usage";
inline constexpr const char PC_MOTOR_SECONDARY_WHEEL[] = "projectclass.motor.secondary_wheel";
inline constexpr const char PC_PIG_ASSUME_FC_CMDLINEOPT[] = "projectclass.pig.assume_fc_cmdlineopt";
inline constexpr const char PC_PIG_BS_PER_SEQ[] = "projectclass.pig.bs_per_seq";
inline constexpr const char PC_PIG_DBLK[] = "projectclass.pig.dblk";
inline constexpr const char PC_PIG_PSYN_NOP_COUNT[] = "projectclass.pig.psyn_nop_count";
inline constexpr const char PC_PIG_PSYN_NOP_PER_SEQ[] = "projectclass.pig.psyn_nop_per_seq";
inline constexpr const char PC_PIG_PSYN_NOP_SPACING_NS[] = "projectclass.pig.psyn_nop_spacing_ns";
inline constexpr const char PC_ZERODOT_ENABLE_SECONDARY_COLORS[] = "projectclass.zerodot.enable_secondary_colors";
inline constexpr const char PC_ZERODOT_PULSEPAIR_COUNT[] = "projectclass.zerodot.pulsepair_count";
inline constexpr const char PC_SEQRANGE_ALLOWED_2D_HI_SPEED[] = "projectclass.seqrange.allowed_2d_hi_speed";
inline constexpr const char PC_SEQRANGE_DEFAULTSHARINGOPTION[] = "projectclass.seqrange.defaultsharingoption";
inline constexpr const char PC_SEQRANGE_ENABLE_BUILD_OUTPUT[] = "projectclass.seqrange.enable_build_output";
inline constexpr const char PC_SEQRANGE_ENABLE_RZT753X_DUMMY_LOADS_ALL_REVS[] = "projectclass.seqrange.enable_rzt753x_dummy_loads_all_revs";
inline constexpr const char PC_SEQRANGE_ENABLE_ZERODOT[] = "projectclass.seqrange.enable_zerodot";
inline constexpr const char PC_SEQRANGE_ENABLE_SAFESEQ[] = "projectclass.seqrange.enable_safeseq";
inline constexpr const char PC_SEQRANGE_FSYNC_TO_SF_RISE_DELAY[] = "projectclass.seqrange.fsync_to_sf_rise_delay";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_BLUE67_LIMIT[] = "projectclass.seqrange.group%d.bpotf.blue67_limit";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_BLUE6_SELECT[] = "projectclass.seqrange.group%d.bpotf.blue6_select";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_CONTROL_STRING[] = "projectclass.seqrange.group%d.bpotf.control_string";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_MAX_SHARING[] = "projectclass.seqrange.group%d.bpotf.max_sharing";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_MAX_STATES[] = "projectclass.seqrange.group%d.bpotf.max_states";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_OVERRIDE[] = "projectclass.seqrange.group%d.bpotf.override";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_SAMPLE_DIST[] = "projectclass.seqrange.group%d.bpotf.sample_dist";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_SAMPLE_SIZE[] = "projectclass.seqrange.group%d.bpotf.sample_size";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_SEARCH_COUNT[] = "projectclass.seqrange.group%d.bpotf.search_count";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_STOP_NEW_STATES[] = "projectclass.seqrange.group%d.bpotf.stop_new_states";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_UC0[] = "projectclass.seqrange.group%d.bpotf.uc0";
inline constexpr const char PC_SEQRANGE_GROUPN_BPOTF_UC1[] = "projectclass.seqrange.group%d.bpotf.uc1";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_ENABLE[] = "projectclass.seqrange.group%d.buffer_swap.enable";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_A[] = "projectclass.seqrange.group%d.buffer_swap.interval_A";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_B[] = "projectclass.seqrange.group%d.buffer_swap.interval_B";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_C[] = "projectclass.seqrange.group%d.buffer_swap.interval_C";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_JITTER[] = "projectclass.seqrange.group%d.buffer_swap.jitter";
inline constexpr const char PC_SEQRANGE_GROUPN_BUFFER_SWAP_PSYN_WINDOW[] = "projectclass.seqrange.group%d.buffer_swap.psyn_window";
inline constexpr const char PC_SEQRANGE_GROUPN_DISABLE_GLOWHUE_2[] = "projectclass.seqrange.group%d.disable_glowhue_2";
inline constexpr const char PC_SEQRANGE_GROUPN_ZYNLINK_COLOR[] = "projectclass.seqrange.group%d.zynlink.color";
inline constexpr const char PC_SEQRANGE_GROUPN_DRADATA[] = "projectclass.seqrange.group%d.dradata";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_AUTOGENBCSEQ[] = "projectclass.seqrange.group%d.kestrune.autogenbcseq";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_MAXBCBITS[] = "projectclass.seqrange.group%d.kestrune.maxbcbits";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINA[] = "projectclass.seqrange.group%d.kestrune.nopatterninitialstepsina";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINB[] = "projectclass.seqrange.group%d.kestrune.nopatterninitialstepsinb";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINC[] = "projectclass.seqrange.group%d.kestrune.nopatterninitialstepsinc";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINA[] = "projectclass.seqrange.group%d.kestrune.numberofstepsina";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINB[] = "projectclass.seqrange.group%d.kestrune.numberofstepsinb";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINC[] = "projectclass.seqrange.group%d.kestrune.numberofstepsinc";
inline constexpr const char PC_SEQRANGE_GROUPN_KESTRUNE_USEBITWEIGHTS[] = "projectclass.seqrange.group%d.kestrune.usebitweights";
inline constexpr const char PC_SEQRANGE_GROUPN_ENABLE_EMPTYDRA[] = "projectclass.seqrange.group%d.enable_emptydra";
inline constexpr const char PC_SEQRANGE_GROUPN_ENABLE_ZERODOT[] = "projectclass.seqrange.group%d.enable_zerodot";
inline constexpr const char PC_SEQRANGE_GROUPN_FSYNC_TO_SF_RISE_DELAY[] = "projectclass.seqrange.group%d.fsync_to_sf_rise_delay";
inline constexpr const char PC_SEQRANGE_GROUPN_MAX_NUM_SEQUENCES[] = "projectclass.seqrange.group%d.max_num_sequences";
inline constexpr const char PC_SEQRANGE_GROUPN_MAXNUMBPS[] = "projectclass.seqrange.group%d.maxnumbps";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_DOSTARTTIMESCALE[] = "projectclass.seqrange.group%d.narrowspoke.dostarttimescale";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_DOWHITEEND[] = "projectclass.seqrange.group%d.narrowspoke.dowhiteend";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_FIRSTBITPAD[] = "projectclass.seqrange.group%d.narrowspoke.firstbitpad";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_INVERTSKEW[] = "projectclass.seqrange.group%d.narrowspoke.invertskew";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_ISENABLED[] = "projectclass.seqrange.group%d.narrowspoke.isenabled";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_NEWSPOKESIZE[] = "projectclass.seqrange.group%d.narrowspoke.newspokesize";
inline constexpr const char PC_SEQRANGE_GROUPN_NARROWSPOKE_SKEW[] = "projectclass.seqrange.group%d.narrowspoke.skew";
inline constexpr const char PC_SEQRANGE_GROUPN_NEW_ALLOC_EXTRA_BPS_ENABLE[] = "projectclass.seqrange.group%d.new_alloc_extra_bps.enable";
inline constexpr const char PC_SEQRANGE_GROUPN_NEW_ALLOC_EXTRA_BPS_EXTRA_BP_ALLOC_WEIGHT_S[] = "projectclass.seqrange.group%d.new_alloc_extra_bps.extra_bp_alloc_weight.%s";
inline constexpr const char PC_SEQRANGE_GROUPN_ZERODOT_ENABLE[] = "projectclass.seqrange.group%d.zerodot.enable";
inline constexpr const char PC_SEQRANGE_GROUPN_ZERODOT_PP_SETTINGS[] = "projectclass.seqrange.group%d.zerodot.pp_settings";
inline constexpr const char PC_SEQRANGE_GROUPN_RANK_ENABLE[] = "projectclass.seqrange.group%d.rank_enable";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_BASEHZ[] = "projectclass.seqrange.group%d.seq%d.basehz";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_BITW_SELECT_RATE_FLAG[] = "projectclass.seqrange.group%d.seq%d.bitw_select_rate_flag";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_EXTRA_BP_ALLOC_WEIGHT_S[] = "projectclass.seqrange.group%d.seq%d.extra_bp_alloc_weight.%s";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_FRAMERATE_TYPE[] = "projectclass.seqrange.group%d.seq%d.framerate_type";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_MAX_SEQUENCE_MULTIPLIER[] = "projectclass.seqrange.group%d.seq%d.max_sequence_multiplier";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_MAXHZ[] = "projectclass.seqrange.group%d.seq%d.maxhz";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_MINHZ[] = "projectclass.seqrange.group%d.seq%d.minhz";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_SKIP_SEQUENCE_MULTIPLIERS[] = "projectclass.seqrange.group%d.seq%d.skip_sequence_multipliers";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQN_SLR_NOM_RATE_FLAG[] = "projectclass.seqrange.group%d.seq%d.slr_nom_rate_flag";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQ_INDEX_REV_PLACEMENT[] = "projectclass.seqrange.group%d.seq_index_rev_placement";
inline constexpr const char PC_SEQRANGE_GROUPN_SEQUENCE_TYPE[] = "projectclass.seqrange.group%d.sequence_type";
inline constexpr const char PC_SEQRANGE_GROUPN_SPOKE_SYNCHRONOUS_GROUP[] = "projectclass.seqrange.group%d.spoke_synchronous_group";
inline constexpr const char PC_SEQRANGE_GROUPN_TITLE[] = "projectclass.seqrange.group%d.title";
inline constexpr const char PC_SEQRANGE_GROUPN_WHITE_PEAKING_VALUES[] = "projectclass.seqrange.group%d.white_peaking_values";
inline constexpr const char PC_SEQRANGE_MAX_ALLOWED_DUTYCYCLE_DELTA_IN_PERCENT[] = "projectclass.seqrange.max_allowed_dutycycle_delta_in_percent";
inline constexpr const char PC_SEQRANGE_MAX_NUM_SEQ_GROUPS[] = "projectclass.seqrange.max_num_seq_groups";
inline constexpr const char PC_SEQRANGE_MAX_SEQ_BIN_SIZE[] = "projectclass.seqrange.max_seq_bin_size";
inline constexpr const char PC_SEQRANGE_MAXNUMBPS[] = "projectclass.seqrange.maxnumbps";
inline constexpr const char PC_SEQRANGE_MIN_BC2_SEG_SIZE[] = "projectclass.seqrange.min_bc2_seg_size";
inline constexpr const char PC_SEQRANGE_NEW_ALLOC_EXTRA_BPS_ENABLE[] = "projectclass.seqrange.new_alloc_extra_bps.enable";
inline constexpr const char PC_SEQRANGE_NEW_ALLOC_EXTRA_BPS_EXTRA_BP_ALLOC_WEIGHT_S[] = "projectclass.seqrange.new_alloc_extra_bps.extra_bp_alloc_weight.%s";
inline constexpr const char PC_SEQRANGE_SEQ_INDEX_REV_PLACEMENT[] = "projectclass.seqrange.seq_index_rev_placement";
inline constexpr const char PC_SEQRANGE_SHARINGOPTIONCONTROL[] = "projectclass.seqrange.sharingoptioncontrol";
inline constexpr const char PC_SEQRANGE_SORT_FRAMERATES[] = "projectclass.seqrange.sort_framerates";
inline constexpr const char PC_SSI_ASI5[] = "projectclass.ssi.asi5";
inline constexpr const char PC_SSI_COLOR_BLEND_OFFSET[] = "projectclass.ssi.color_blend_offset";
inline constexpr const char PC_SSI_CREATE_METASEQDB[] = "projectclass.ssi.create_metaseqdb";
inline constexpr const char PC_SSI_DARK_TIME_DURATION[] = "projectclass.ssi.dark_time_duration";
inline constexpr const char PC_SSI_DARKTIME_START_3D[] = "projectclass.ssi.darktime_start_3d";
inline constexpr const char PC_SSI_DCOTF_CLR_ORDER_LUT_DATA[] = "projectclass.ssi.dcotf.clr_order_lut_data";
inline constexpr const char PC_SSI_DCOTF_CONSERVATIVE_CHUNK_CALC[] = "projectclass.ssi.dcotf.conservative_chunk_calc";
inline constexpr const char PC_SSI_DCOTF_FORCE_BINARY_BITW[] = "projectclass.ssi.dcotf.force_binary_bitw";
inline constexpr const char PC_SSI_DCOTF_MAX_BP[] = "projectclass.ssi.dcotf.max_bp";
inline constexpr const char PC_SSI_DCOTF_MAX_NONSTM_BP[] = "projectclass.ssi.dcotf.max_nonstm_bp";
inline constexpr const char PC_SSI_DCOTF_MAX_STM_BP[] = "projectclass.ssi.dcotf.max_stm_bp";
inline constexpr const char PC_SSI_DCOTF_MIN_STM_BP[] = "projectclass.ssi.dcotf.min_stm_bp";
inline constexpr const char PC_SSI_DCOTF_SHOW_FDC_GUI[] = "projectclass.ssi.dcotf.show_fdc_gui";
inline constexpr const char PC_SSI_DCOTF_STM_CLR_ORDER[] = "projectclass.ssi.dcotf.stm_clr_order";
inline constexpr const char PC_SSI_DCOTF_STM_REGION_MULTIPLIER[] = "projectclass.ssi.dcotf.stm_region_multiplier";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_ENABLE[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.enable";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_INTER_SAMPLE_TIME[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.inter_sample_time";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_DMD_CLR_TO_SAMP_TIME[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.min_dmd_clr_to_samp_time";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_WAIT_AFTER_SF_FALL[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.min_wait_after_sf_fall";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_WAIT_BEFORE_EOF[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.min_wait_before_eof";
inline constexpr const char PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_THRESHOLD[] = "projectclass.ssi.dt_sensor_samp_auto_insertion.threshold";
inline constexpr const char PC_SSI_ENABLE[] = "projectclass.ssi.enable";
inline constexpr const char PC_SSI_ENABLE_TUNING_PARAMS[] = "projectclass.ssi.enable_tuning_params";
inline constexpr const char PC_SSI_FIRST_BEGIN_TIME[] = "projectclass.ssi.first_begin_time";
inline constexpr const char PC_SSI_LASER_COLOR_SEP_TOL[] = "projectclass.ssi.laser.color_sep_tol";
inline constexpr const char PC_SSI_LASER_DEAD_ZONE_SIZE[] = "projectclass.ssi.laser.dead_zone_size";
inline constexpr const char PC_SSI_LASER_FLIP[] = "projectclass.ssi.laser.flip";
inline constexpr const char PC_SSI_LASER_MODULATION_SCHEME[] = "projectclass.ssi.laser.modulation_scheme";
inline constexpr const char PC_SSI_LASER_NUM_EXTRA_GROUPS[] = "projectclass.ssi.laser.num_extra_groups";
inline constexpr const char PC_SSI_LASER_RESET_AUX_BIT[] = "projectclass.ssi.laser.reset_aux_bit";
inline constexpr const char PC_SSI_LASER_SCROLL_RATE[] = "projectclass.ssi.laser.scroll_rate";
inline constexpr const char PC_SSI_LASER_SKEW_TOL[] = "projectclass.ssi.laser.skew_tol";
inline constexpr const char PC_SSI_LASER_START_GROUP[] = "projectclass.ssi.laser.start_group";
inline constexpr const char PC_SSI_LASER_STEP_AUX_BIT[] = "projectclass.ssi.laser.step_aux_bit";
inline constexpr const char PC_SSI_MAXOVERLAP[] = "projectclass.ssi.maxoverlap";
inline constexpr const char PC_SSI_NUM_DARK_TIMES_PER_FRAME[] = "projectclass.ssi.num_dark_times_per_frame";
inline constexpr const char PC_SSI_PAD_FIRST_MEM[] = "projectclass.ssi.pad_first_mem";
inline constexpr const char PC_SSI_SAMPLE_TIME[] = "projectclass.ssi.sample_time";
inline constexpr const char PC_STMBD_CONTRAST_RATIO[] = "projectclass.stmbd.contrast_ratio";
inline constexpr const char PC_STMBD_ENABLE_WARNING_DIALOG[] = "projectclass.stmbd.enable_warning_dialog";
inline constexpr const char PC_STMBD_MAX_STEP_SIZE[] = "projectclass.stmbd.max_step_size";
inline constexpr const char PC_STMBD_PWM_GAIN[] = "projectclass.stmbd.pwm_gain";
inline constexpr const char PC_STMBD_STEP_THRESHOLD[] = "projectclass.stmbd.step_threshold";
inline constexpr const char PC_VIC_CAL_CALBITS[] = "projectclass.vic_cal.calbits";
inline constexpr const char PC_VIC_CAL_ENABLE[] = "projectclass.vic_cal.enable";

// Names read below a project-class tag, without the prefix.
inline constexpr const char NAME_BASE[] = "Base";
inline constexpr const char NAME_BASE2X[] = "Base2x";
inline constexpr const char NAME_BASE3D[] = "Base3D";
inline constexpr const char NAME_BASEP3D[] = "BaseP3D";
inline constexpr const char NAME_BALANCE_STIME[] = "balance_stime";
inline constexpr const char NAME_COLOR_CYCLE[] = "color_cycle";
inline constexpr const char NAME_DARK_TIME[] = "dark_time";

// Further keys the chip and illumination predicates read.
inline constexpr const char PC_DMD_NUMBER[] = "projectclass.dmd.number";
inline constexpr const char PC_DMD_PART[] = "projectclass.dmd.part";
inline constexpr const char PC_DMD_NUMLINES[] = "projectclass.dmd.numlines";
inline constexpr const char PC_DMD_NUMPIXELS[] = "projectclass.dmd.numpixels";
inline constexpr const char PC_HYBRID_ENABLE[] = "projectclass.hybrid.enable";
inline constexpr const char PC_XPR_ENABLE[] = "projectclass.xpr.enable";

// Every prefixed key above (the %d/%s templates as written).
inline constexpr const char* const kAllKeys[] = {
    PC_3D_BLUELINE3D_ENABLE,
    PC_3D_ZYNLINK_ISENABLED,
    PC_3D_ISENABLED,
    PC_3D_SUBFRAMETIME_MAX,
    PC_3D_SUBFRAMETIME_MIN,
    PC_3D_SWITCHTIME_MAX,
    PC_3D_SWITCHTIME_MIN,
    PC_3D_TRANSMITTIME_MAX,
    PC_3D_TRANSMITTIME_MIN,
    PC_TELLARQ_KEYSTONE_MAXDMDOFFSET,
    PC_TELLARQ_KEYSTONE_MAXTHROWRATIO,
    PC_TELLARQ_KEYSTONE_MINDMDOFFSET,
    PC_TELLARQ_KEYSTONE_MINTHROWRATIO,
    PC_TELLARQ_MAX_GAMMA_TABLES,
    PC_ASIC_KEYSTONE_TYPE,
    PC_ASIC_MAXNUM_ALLOWED_BPS,
    PC_ASIC_MAXNUMBPS,
    PC_ASIC_NUMBER,
    PC_ASIC_PART,
    PC_ASIC_PIXELS_2K_ENABLE,
    PC_AUXBITS_BRS_ABS_DEC_CMD,
    PC_AUXBITS_BRS_ABS_HLD_CMD,
    PC_AUXBITS_BRS_ABS_INC_CMD,
    PC_AUXBITS_BRS_ABS_JTZ_CMD,
    PC_AUXBITS_BRS_ABS_LOAD_CMD,
    PC_AUXBITS_BRS_ABS_STRT_CMD,
    PC_AUXBITS_BRS_ABS_ZERO_CMD,
    PC_AUXBITS_BRS_VIRT_ILLUM,
    PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_MIN_BEGIN_PAD,
    PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_MIN_END_PAD,
    PC_AUXBITS_DELAYS_CURRENT_LOAD_AUXBIT_WIDTH,
    PC_AUXBITS_DELAYS_DARK_TIME_AUXBIT_RESET_DELAY,
    PC_AUXBITS_DELAYS_DARK_TIME_AUXBIT_SET_DELAY,
    PC_AUXBITS_DMDHSIF,
    PC_AUXBITS_MEMBUFFERSWAP,
    PC_AUXBITS_RST3D,
    PC_AUXBITS_RSTAFADCSTROBE,
    PC_AUXBITS_RSTBLUELEDENABLE,
    PC_AUXBITS_RSTGREENLEDENABLE,
    PC_AUXBITS_RSTLEDCURRENTLOAD,
    PC_AUXBITS_RSTLEDSENSEPULSE,
    PC_AUXBITS_RSTZERODOT,
    PC_AUXBITS_RSTREDLEDENABLE,
    PC_AUXBITS_RSTSAMPLEHOLDRESET,
    PC_AUXBITS_RSTSAMPLEHOLDSTART,
    PC_AUXBITS_RSTSEQUENCEINDEX,
    PC_AUXBITS_RSTSLCAMERATRIG,
    PC_AUXBITS_RSTSLLEDENABLE,
    PC_BCLOOKS_ISENABLED,
    PC_BITW_BP_ALLOC_ORDER,
    PC_BPOTF_DEBUG,
    PC_BPOTF_OEM_DEBUG,
    PC_BPOTF_KESTRUNE_PLAIN_LOG,
    PC_BPOTF_LOOPING_MODE,
    PC_BUFFER_SWAP_BUFFER_SWAP_PRIORITY,
    PC_BUFFER_SWAP_ENABLE,
    PC_BUFFER_SWAP_FSYNC_TO_SWAP_WINDOW,
    PC_BUFFER_SWAP_INTERVAL_A,
    PC_BUFFER_SWAP_INTERVAL_B,
    PC_BUFFER_SWAP_INTERVAL_C,
    PC_BUFFER_SWAP_JITTER,
    PC_BUFFER_SWAP_OUT_OF_TIME,
    PC_BUFFER_SWAP_PSYN_WINDOW,
    PC_BUFFER_SWAP_SEQOFFSET,
    PC_BUFFER_SWAP_SEQOFFSETMARGIN,
    PC_BUFFER_SWAP_SWAP_WINDOW_INTERVAL,
    PC_CCA_DISABLE_CCA_TRIM,
    PC_CCA_DISABLE_SECONDARY_COLORS,
    PC_COLORWHEEL_MAXOVERLAP,
    PC_COLORWHEEL_MEMAUXBIT_BUFFERSWAP,
    PC_COLORWHEEL_NARROWSPOKE_ISENABLED,
    PC_COLORWHEEL_RESETJMPV_DELAY,
    PC_DARK_VIDEO_ENHANCEMENT_LAMP_COMPENSATION_FORCE_INTEGER_TRANS_FACTORS,
    PC_DISABLE_SCROLLING_SPOKE,
    PC_DISABLE_VAR_ILLUM_CAL,
    PC_DMD_REVERSE_SKEW,
    PC_DMD_SP_FLAG,
    PC_ENABLE_KESTRUNE_DRA_POPUP,
    PC_ENABLE_NO_PULSE_TRANSITION_ZONE,
    PC_ENABLE_VAR_ILLUM_LAMP_GUI,
    PC_GAMMA_INPUT_BITS,
    PC_GAMMA_OUTPUT_BITS,
    PC_GAMMA_USE_OLD_TOOL,
    PC_HYBRID_ZYNLINK_DELAY,
    PC_HYBRID_MODIFY_RSTAUXBITS,
    PC_LAMP_AGING_MAX_LAMPBINS,
    PC_LAMPSYNCS_DEFAULT_SYNC_TO_PULSE_DELAY,
    PC_LAMPSYNCS_ENABLE_TOSHIBA_BALLAST,
    PC_LAMPSYNCS_END_OF_FRAME_MARGIN,
    PC_LAMPSYNCS_MAX_SYNCS_PER_FRAME,
    PC_MOTOR_FORCE_USAGE,
    PC_MOTOR_SECONDARY_WHEEL,
    PC_PIG_ASSUME_FC_CMDLINEOPT,
    PC_PIG_BS_PER_SEQ,
    PC_PIG_DBLK,
    PC_PIG_PSYN_NOP_COUNT,
    PC_PIG_PSYN_NOP_PER_SEQ,
    PC_PIG_PSYN_NOP_SPACING_NS,
    PC_ZERODOT_ENABLE_SECONDARY_COLORS,
    PC_ZERODOT_PULSEPAIR_COUNT,
    PC_SEQRANGE_ALLOWED_2D_HI_SPEED,
    PC_SEQRANGE_DEFAULTSHARINGOPTION,
    PC_SEQRANGE_ENABLE_BUILD_OUTPUT,
    PC_SEQRANGE_ENABLE_RZT753X_DUMMY_LOADS_ALL_REVS,
    PC_SEQRANGE_ENABLE_ZERODOT,
    PC_SEQRANGE_ENABLE_SAFESEQ,
    PC_SEQRANGE_FSYNC_TO_SF_RISE_DELAY,
    PC_SEQRANGE_GROUPN_BPOTF_BLUE67_LIMIT,
    PC_SEQRANGE_GROUPN_BPOTF_BLUE6_SELECT,
    PC_SEQRANGE_GROUPN_BPOTF_CONTROL_STRING,
    PC_SEQRANGE_GROUPN_BPOTF_MAX_SHARING,
    PC_SEQRANGE_GROUPN_BPOTF_MAX_STATES,
    PC_SEQRANGE_GROUPN_BPOTF_OVERRIDE,
    PC_SEQRANGE_GROUPN_BPOTF_SAMPLE_DIST,
    PC_SEQRANGE_GROUPN_BPOTF_SAMPLE_SIZE,
    PC_SEQRANGE_GROUPN_BPOTF_SEARCH_COUNT,
    PC_SEQRANGE_GROUPN_BPOTF_STOP_NEW_STATES,
    PC_SEQRANGE_GROUPN_BPOTF_UC0,
    PC_SEQRANGE_GROUPN_BPOTF_UC1,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_ENABLE,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_A,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_B,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_INTERVAL_C,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_JITTER,
    PC_SEQRANGE_GROUPN_BUFFER_SWAP_PSYN_WINDOW,
    PC_SEQRANGE_GROUPN_DISABLE_GLOWHUE_2,
    PC_SEQRANGE_GROUPN_ZYNLINK_COLOR,
    PC_SEQRANGE_GROUPN_DRADATA,
    PC_SEQRANGE_GROUPN_KESTRUNE_AUTOGENBCSEQ,
    PC_SEQRANGE_GROUPN_KESTRUNE_MAXBCBITS,
    PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINA,
    PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINB,
    PC_SEQRANGE_GROUPN_KESTRUNE_NOPATTERNINITIALSTEPSINC,
    PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINA,
    PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINB,
    PC_SEQRANGE_GROUPN_KESTRUNE_NUMBEROFSTEPSINC,
    PC_SEQRANGE_GROUPN_KESTRUNE_USEBITWEIGHTS,
    PC_SEQRANGE_GROUPN_ENABLE_EMPTYDRA,
    PC_SEQRANGE_GROUPN_ENABLE_ZERODOT,
    PC_SEQRANGE_GROUPN_FSYNC_TO_SF_RISE_DELAY,
    PC_SEQRANGE_GROUPN_MAX_NUM_SEQUENCES,
    PC_SEQRANGE_GROUPN_MAXNUMBPS,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_DOSTARTTIMESCALE,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_DOWHITEEND,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_FIRSTBITPAD,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_INVERTSKEW,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_ISENABLED,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_NEWSPOKESIZE,
    PC_SEQRANGE_GROUPN_NARROWSPOKE_SKEW,
    PC_SEQRANGE_GROUPN_NEW_ALLOC_EXTRA_BPS_ENABLE,
    PC_SEQRANGE_GROUPN_NEW_ALLOC_EXTRA_BPS_EXTRA_BP_ALLOC_WEIGHT_S,
    PC_SEQRANGE_GROUPN_ZERODOT_ENABLE,
    PC_SEQRANGE_GROUPN_ZERODOT_PP_SETTINGS,
    PC_SEQRANGE_GROUPN_RANK_ENABLE,
    PC_SEQRANGE_GROUPN_SEQN_BASEHZ,
    PC_SEQRANGE_GROUPN_SEQN_BITW_SELECT_RATE_FLAG,
    PC_SEQRANGE_GROUPN_SEQN_EXTRA_BP_ALLOC_WEIGHT_S,
    PC_SEQRANGE_GROUPN_SEQN_FRAMERATE_TYPE,
    PC_SEQRANGE_GROUPN_SEQN_MAX_SEQUENCE_MULTIPLIER,
    PC_SEQRANGE_GROUPN_SEQN_MAXHZ,
    PC_SEQRANGE_GROUPN_SEQN_MINHZ,
    PC_SEQRANGE_GROUPN_SEQN_SKIP_SEQUENCE_MULTIPLIERS,
    PC_SEQRANGE_GROUPN_SEQN_SLR_NOM_RATE_FLAG,
    PC_SEQRANGE_GROUPN_SEQ_INDEX_REV_PLACEMENT,
    PC_SEQRANGE_GROUPN_SEQUENCE_TYPE,
    PC_SEQRANGE_GROUPN_SPOKE_SYNCHRONOUS_GROUP,
    PC_SEQRANGE_GROUPN_TITLE,
    PC_SEQRANGE_GROUPN_WHITE_PEAKING_VALUES,
    PC_SEQRANGE_MAX_ALLOWED_DUTYCYCLE_DELTA_IN_PERCENT,
    PC_SEQRANGE_MAX_NUM_SEQ_GROUPS,
    PC_SEQRANGE_MAX_SEQ_BIN_SIZE,
    PC_SEQRANGE_MAXNUMBPS,
    PC_SEQRANGE_MIN_BC2_SEG_SIZE,
    PC_SEQRANGE_NEW_ALLOC_EXTRA_BPS_ENABLE,
    PC_SEQRANGE_NEW_ALLOC_EXTRA_BPS_EXTRA_BP_ALLOC_WEIGHT_S,
    PC_SEQRANGE_SEQ_INDEX_REV_PLACEMENT,
    PC_SEQRANGE_SHARINGOPTIONCONTROL,
    PC_SEQRANGE_SORT_FRAMERATES,
    PC_SSI_ASI5,
    PC_SSI_COLOR_BLEND_OFFSET,
    PC_SSI_CREATE_METASEQDB,
    PC_SSI_DARK_TIME_DURATION,
    PC_SSI_DARKTIME_START_3D,
    PC_SSI_DCOTF_CLR_ORDER_LUT_DATA,
    PC_SSI_DCOTF_CONSERVATIVE_CHUNK_CALC,
    PC_SSI_DCOTF_FORCE_BINARY_BITW,
    PC_SSI_DCOTF_MAX_BP,
    PC_SSI_DCOTF_MAX_NONSTM_BP,
    PC_SSI_DCOTF_MAX_STM_BP,
    PC_SSI_DCOTF_MIN_STM_BP,
    PC_SSI_DCOTF_SHOW_FDC_GUI,
    PC_SSI_DCOTF_STM_CLR_ORDER,
    PC_SSI_DCOTF_STM_REGION_MULTIPLIER,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_ENABLE,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_INTER_SAMPLE_TIME,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_DMD_CLR_TO_SAMP_TIME,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_WAIT_AFTER_SF_FALL,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_MIN_WAIT_BEFORE_EOF,
    PC_SSI_DT_SENSOR_SAMP_AUTO_INSERTION_THRESHOLD,
    PC_SSI_ENABLE,
    PC_SSI_ENABLE_TUNING_PARAMS,
    PC_SSI_FIRST_BEGIN_TIME,
    PC_SSI_LASER_COLOR_SEP_TOL,
    PC_SSI_LASER_DEAD_ZONE_SIZE,
    PC_SSI_LASER_FLIP,
    PC_SSI_LASER_MODULATION_SCHEME,
    PC_SSI_LASER_NUM_EXTRA_GROUPS,
    PC_SSI_LASER_RESET_AUX_BIT,
    PC_SSI_LASER_SCROLL_RATE,
    PC_SSI_LASER_SKEW_TOL,
    PC_SSI_LASER_START_GROUP,
    PC_SSI_LASER_STEP_AUX_BIT,
    PC_SSI_MAXOVERLAP,
    PC_SSI_NUM_DARK_TIMES_PER_FRAME,
    PC_SSI_PAD_FIRST_MEM,
    PC_SSI_SAMPLE_TIME,
    PC_STMBD_CONTRAST_RATIO,
    PC_STMBD_ENABLE_WARNING_DIALOG,
    PC_STMBD_MAX_STEP_SIZE,
    PC_STMBD_PWM_GAIN,
    PC_STMBD_STEP_THRESHOLD,
    PC_VIC_CAL_CALBITS,
    PC_VIC_CAL_ENABLE,
};
inline constexpr const char* const kNamesWithoutPrefix[] = {
    NAME_BASE,
    NAME_BASE2X,
    NAME_BASE3D,
    NAME_BASEP3D,
    NAME_BALANCE_STIME,
    NAME_COLOR_CYCLE,
    NAME_DARK_TIME,
};
} // namespace ProjectclassKeys
