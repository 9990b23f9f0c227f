<?xml version="1.0" encoding="UTF-8"?>
<!-- The umpire's copy of the updates and headlines pages: the public look, plus
     a link from every event to the web program's edit-event command. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="page.xsl"/>

  <xsl:template name="admin-link">
    <xsl:text> </xsl:text>
    <a class="edit">
      <xsl:call-template name="href">
        <xsl:with-param name="address"
                        select="concat(reference/@cgipage, ',', reference/@event, ',public')"/>
      </xsl:call-template>
      <xsl:text>[edit]</xsl:text>
    </a>
  </xsl:template>
</xsl:stylesheet>
